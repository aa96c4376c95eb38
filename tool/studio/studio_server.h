// The studio's HTTP server: the page and the JSON API over one rig session.
//
// Every request carries the access token: the page's first load as the
// query parameter "token", every API request in the header
// "X-Studio-Token"; without it the answer is 401 and nothing is done. The
// page itself, once loaded with the token, sets a cookie of its own
// (HttpOnly, SameSite=Strict) so that a reload finds it again; the API
// never takes the cookie, so another site's page cannot use it.
// Request bodies above max_body_bytes are refused (413). Requests that use
// the rig are handled one at a time; a request that fails is answered with
// {"error": "..."} and a status (400 a value that cannot be used, 409 a
// request that does not fit the state, 500 a failure of the studio), and
// nothing it would have changed is changed.
#pragma once

#include "rig_session.h"
#include "studio_options.h"
#include "tune_job.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>

namespace studio {

constexpr std::size_t max_body_bytes = 16 * 1024;
constexpr const char* token_header = "X-Studio-Token";

// A fresh access token: 32 hexadecimal digits from the system's random source.
std::string make_access_token();

class studio_server {
public:
    studio_server(rig_session& session, std::string token);
    ~studio_server();

    const std::string& token() const { return token_; }

    // Binds the address; the port bound (the one asked for, or a free one
    // for port 0). Throws input_error when it cannot be bound.
    int bind(const listen_address& address);
    // Serves until stop(); at once when stop() came first.
    void serve();
    void stop();

private:
    void add_routes();

    rig_session& session_;
    std::string token_;
    std::string cookie_name_;
    std::atomic<bool> stop_asked_{false};
    std::mutex session_lock_;
    tune_jobs jobs_;
    httplib::Server http_;
};

} // namespace studio
