/*
 * Serves the page and its JSON API over one rig session that the requests share. A request first
 * passes the token check in the pre-routing handler; its route then checks the input and works on
 * the session under session_lock_, or hands work to the background jobs. Helpers that find
 * unusable input throw through refuse, and the exception handler turns that into a status and an
 * error document. bind must come before serve: it opens the socket and sets the cookie name the
 * token check uses.
 */
#include "studio_server.h"

#include "cli/option_values.h"
#include "group_apply.h"
#include "input_error/input_error.h"
#include "page_files.h"
#include "rig_export.h"
#include "values_json.h"

#include "rig/calibration_kind.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/random.h>

#include <chrono>
#include <stdexcept>

namespace studio {

namespace {

using nlohmann::json;

// A request the studio answers with an error and a status, changing nothing.
class request_refused : public std::runtime_error {
public:
    request_refused(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// Ends the request by exception: the handler set in the constructor answers with this status and
// text. As it never returns, callers may use a checked optional right after it.
[[noreturn]] void refuse(int status, const std::string& message)
{
    throw request_refused(status, message);
}

void send_json(httplib::Response& response, const json& document, int status = 200)
{
    response.status = status;
    response.set_content(document.dump(), "application/json");
}

// Compares every character, whatever the first difference: how long the
// comparison takes tells nothing of the token.
bool same_token(const std::string& given, const std::string& token)
{
    // Tokens from make_access_token all have 32 characters, so another length cannot match. The
    // check also keeps given[i] in range below.
    if (given.size() != token.size()) {
        return false;
    }
    // Gathers differing bits by OR: a bit once set stays set, so one mismatch anywhere leaves the
    // result non-zero. 'a' (0x61) against 'c' (0x63) gives 2.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

// The value of one cookie in a Cookie header; empty when it is not there.
std::string cookie_value(const std::string& header, const std::string& name)
{
    for (const std::string_view cookie : avs::split(header, ';')) {
        std::string_view entry = cookie;
        // Browsers separate cookies with "; ", so after the split the later entries begin with a
        // space.
        while (!entry.empty() && entry.front() == ' ') {
            entry.remove_prefix(1);
        }
        // The '=' must follow the name directly: a search for avs_studio_84 passes over
        // avs_studio_8470=x, as a '7' stands there. The size check comes first to keep
        // entry[name.size()] in range.
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
    }
    return "";
}

json scores_json(const avs::seam_report& report)
{
    json pairs = json::array();
    for (const avs::pair_score& pair : report.pairs) {
        pairs.push_back({{"camera_a", pair.camera_a},
                         {"camera_b", pair.camera_b},
                         {"samples", pair.samples},
                         {"mean_difference", pair.mean_difference}});
    }
    json cameras = json::array();
    for (const avs::camera_score& camera : report.cameras) {
        // Without samples there is no mean: the camera gets null, since 0 would read as a perfect
        // match.
        cameras.push_back({{"camera", camera.camera},
                           {"samples", camera.samples},
                           {"mean_difference", camera.samples > 0 ? json(camera.mean_difference) : json()}});
    }
    return {{"pairs", pairs}, {"cameras", cameras}};
}

// The caller must hold session_lock_, so that revision, values and scores belong to the same
// moment.
json state_json(const rig_session& session, const tune_jobs& jobs)
{
    const studio_options& options = session.options();
    json limits;
    for (int i = 0; i < autotune::parameter_count; ++i) {
        const auto p = static_cast<parameter>(i);
        limits[std::string(autotune::parameter_name(p))] = autotune::decimal_text(session.limit(p));
    }
    // Keep this in step with the refusal text in changed_values and with
    // avs::valid_stitch_distance, which does the actual check.
    limits["distance"] = {{"min", "0.5"}, {"max", "10000"}};
    json job = jobs.status();
    // The event list grows through a run; /api/job and /api/job/events deliver it, so the state
    // leaves it out.
    job.erase("events");
    return {{"rig",
             {{"calibration", options.calibration_path},
              {"type", avs::calibration_type_name(session.rig().type())},
              {"cameras", session.rig().cameras()},
              {"width", session.rig().width()},
              {"height", session.rig().height()},
              {"images", options.image_pattern},
              {"accuracy", avs::accuracy_name(session.accuracy())},
              {"started_from", session.started_from()},
              {"luts", options.lut_prefix ? json(*options.lut_prefix) : json()},
              {"group", options.group ? json(*options.group) : json()}}},
            {"limits", limits},
            {"revision", session.revision()},
            {"values", rig_values_json(session.values())},
            {"scores", scores_json(session.scores())},
            {"history", {{"undo", session.undo_steps()}, {"redo", session.redo_steps()}}},
            {"job", job}};
}

json request_body(const httplib::Request& request)
{
    // An empty body counts as {}, so a route can name the key it misses.
    if (request.body.empty()) {
        return json::object();
    }
    // The last argument turns parse exceptions off: bad text gives a discarded value and so a 400,
    // where an exception would end as a 500. Valid JSON that is no object, such as [1], is refused
    // too.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(400, "the request body must be a JSON object");
    }
    return body;
}

// A value as the command line would give it: its text. Numbers are taken as
// the text JSON writes for them.
std::string value_text(const json& body, const std::string& key)
{
    // at throws for an absent key, which would be answered with 500, so callers first make sure
    // the key is there.
    const json& value = body.at(key);
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        return value.dump();
    }
    refuse(400, key + " must be given as a number or its text");
}

// On a rig of 6 cameras, 5 passes and 6 is refused with "0 to 5", so callers can index the cameras
// with the result.
unsigned camera_of(const json& body, const rig_session& session)
{
    const std::string text = value_text(body, "camera");
    const auto camera = avs::parse_camera_index(text);
    if (!camera || *camera >= session.rig().cameras()) {
        refuse(400, "camera must be a camera of the rig, 0 to " + std::to_string(session.rig().cameras() - 1) +
                        ", got " + avs::quoted(text));
    }
    return *camera;
}

// The values after the change the body asks for: "distance", or "camera"
// with any of yaw, pitch, roll (degrees), ox, oy (pixels); "gesture" ties
// the changes of one slider drag into one step.
rig_values changed_values(const json& body, const rig_session& session, std::optional<std::string>& gesture)
{
    // Works on a copy: a refusal at a later key leaves the session as it was, even when earlier
    // keys were valid.
    rig_values next = session.values();
    bool any = false;
    // This pass takes distance and gesture and refuses unknown keys. The camera and its parameters
    // are read in the loop below, because a parameter needs its camera whatever the order of the
    // keys.
    for (const auto& [key, value] : body.items()) {
        if (key == "distance") {
            const std::string text = value_text(body, key);
            const auto distance = avs::parse_number<float>(text);
            if (!distance || !avs::valid_stitch_distance(*distance)) {
                refuse(400, "distance must be a number from 0.5 to 10000, got " + avs::quoted(text));
            }
            next.distance = *distance;
            any = true;
        } else if (key == "gesture") {
            if (!value.is_string() || value.get<std::string>().size() > 64) {
                refuse(400, "gesture must be a text of at most 64 characters");
            }
            gesture = value.get<std::string>();
        } else if (key != "camera" && !autotune::parameter_named(key)) {
            refuse(400, "unknown value " + avs::quoted(key) + ": the values are distance, and camera with yaw, pitch, "
                        "roll, ox, oy");
        }
    }
    for (int i = 0; i < autotune::parameter_count; ++i) {
        const auto p = static_cast<parameter>(i);
        const std::string name(autotune::parameter_name(p));
        if (!body.contains(name)) {
            continue;
        }
        if (!body.contains("camera")) {
            refuse(400, name + " needs the camera it is for");
        }
        const unsigned camera = camera_of(body, session);
        const std::string text = value_text(body, name);
        const auto hundredths = avs::parse_hundredths(text);
        const int32_t limit = session.limit(p);
        // The limits are inclusive and in hundredths, like the values: with a limit of 500, -500
        // and 500 pass and 501 is refused.
        if (!hundredths || *hundredths < -limit || *hundredths > limit) {
            refuse(400, name + " must be a number from " + autotune::decimal_text(-limit) + " to " +
                            autotune::decimal_text(limit) + (autotune::is_angle(p) ? " degrees" : " pixels") +
                            ", got " + avs::quoted(text));
        }
        next.cameras[camera][static_cast<std::size_t>(i)] = *hundredths;
        any = true;
    }
    // A gesture alone, or a camera without a parameter, ends here and never reaches set_values.
    if (!any) {
        refuse(400, "nothing to change: give distance, or camera with yaw, pitch, roll, ox or oy");
    }
    return next;
}

// Both ends are allowed: for a range of 64 to 4096, 63 and 4097 are refused. The fallback is not
// checked against the range.
int size_parameter(const httplib::Request& request, const std::string& name, int fallback, int minimum, int maximum)
{
    if (!request.has_param(name)) {
        return fallback;
    }
    const std::string text = request.get_param_value(name);
    const auto value = avs::parse_number<int>(text);
    if (!value || *value < minimum || *value > maximum) {
        refuse(400, name + " must be a whole number of pixels from " + std::to_string(minimum) + " to " +
                        std::to_string(maximum) + ", got " + avs::quoted(text));
    }
    return *value;
}

bool flag_parameter(const httplib::Request& request, const std::string& name)
{
    if (!request.has_param(name)) {
        return false;
    }
    const std::string text = request.get_param_value(name);
    if (text != "0" && text != "1") {
        refuse(400, name + " must be 0 or 1, got " + avs::quoted(text));
    }
    return text == "1";
}

// Call it with session_lock_ held, and keep the lock through the change that follows: runs are
// started only under that lock, so none can begin in between. A run writes back a full set of
// values based on those it started from, so a change let in meanwhile would be lost.
void require_idle(const tune_jobs& jobs)
{
    if (jobs.running()) {
        refuse(409, "an automatic run is going on: wait for it or cancel it first");
    }
}

} // namespace

std::string make_access_token()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so the loop asks for the rest until all 16 are
    // there.
    while (got < sizeof bytes) {
        const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0) {
            throw std::runtime_error("no random bytes for the access token");
        }
        got += static_cast<std::size_t>(read);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        // High half first: byte 0x0f gives "0f". The leading zero is kept, so the token has 32
        // characters whatever the bytes.
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

// jobs_ holds session_lock_ by reference, so the lock must be declared before it in the class. On
// destruction http_ goes first, then jobs_, which waits for its thread, then the lock.
studio_server::studio_server(rig_session& session, std::string token)
    : session_(session), token_(std::move(token)), jobs_(session, session_lock_)
{
    http_.set_payload_max_length(max_body_bytes);
    http_.set_default_headers({{"Cache-Control", "no-store"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"}});
    // Runs before the routes, and Handled ends the request with the 401. The header counts first,
    // even for the page. Only a GET of / without it may take the token from the query or, when the
    // query has none, from the cookie; a wrong token in the query is not made good by the cookie.
    http_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const bool page = request.method == "GET" && request.path == "/";
        std::string given = request.get_header_value(token_header);
        if (given.empty() && page) {
            given = request.has_param("token") ? request.get_param_value("token")
                                               : cookie_value(request.get_header_value("Cookie"), cookie_name_);
        }
        if (!same_token(given, token_)) {
            send_json(response, {{"error", "this studio needs its access token: open the address it printed"}}, 401);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (page) {
            // A reload of the page, whose address no longer holds the token.
            response.set_header("Set-Cookie", cookie_name_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // request_refused derives from std::exception, so its clause must come before the general one,
    // or its status would be lost and every refusal answered with 500.
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const request_refused& refused) {
            send_json(response, {{"error", refused.what()}}, refused.status());
        } catch (const avs::input_error& unusable) {
            send_json(response, {{"error", unusable.what()}}, 400);
        } catch (const std::exception& broken) {
            send_json(response, {{"error", std::string("the studio failed: ") + broken.what()}}, 500);
        } catch (...) {
            send_json(response, {{"error", "the studio failed"}}, 500);
        }
    });
    http_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The library calls this for statuses from 400 up, including those set by the handlers
        // above. A body already there holds the exact reason and is kept; errors of the library
        // itself, such as an unknown path, get their text here.
        if (response.body.empty()) {
            const std::string reason =
                response.status == 413   ? "the request body is larger than " + std::to_string(max_body_bytes) + " bytes"
                : response.status == 404 ? "no such page"
                                         : "the request cannot be read (HTTP status " + std::to_string(response.status) + ")";
            send_json(response, {{"error", reason}}, response.status);
        }
    });
    add_routes();
}

studio_server::~studio_server()
{
    stop();
}

// With port 0 the system picks the port, and the one it picked is returned and goes into the
// cookie name: port 8470 gives avs_studio_8470.
int studio_server::bind(const listen_address& address)
{
    int port = address.port;
    if (port == 0) {
        port = http_.bind_to_any_port(address.host);
        if (port <= 0) {
            throw avs::input_error("cannot listen on " + address.host);
        }
    } else if (!http_.bind_to_port(address.host, port)) {
        throw avs::input_error("cannot listen on " + address.host + ":" + std::to_string(port) +
                               " (in use, or not an address of this machine)");
    }
    // Cookies go to every port of a host: each studio has its own.
    cookie_name_ = "avs_studio_" + std::to_string(port);
    return port;
}

// Blocks the calling thread while the server runs. The flag covers a stop that came earlier, when
// http_ had nothing to stop yet.
void studio_server::serve()
{
    if (!stop_asked_.load()) {
        http_.listen_after_bind();
    }
}

void studio_server::stop()
{
    stop_asked_ = true;
    if (http_.is_running()) {
        http_.stop();
    }
}

// Handlers run on the library's worker threads, several at once, hence the lock. The cancel, job
// and event routes do without it: they use only jobs_, which has its own locking, and so can
// answer while a long request holds the session.
void studio_server::add_routes()
{
    http_.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(studio_page(), "text/html; charset=utf-8");
    });
    http_.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard<std::mutex> hold(session_lock_);
        send_json(response, state_json(session_, jobs_));
    });
    http_.Get("/api/panorama", [this](const httplib::Request& request, httplib::Response& response) {
        panorama_request asked;
        asked.width = size_parameter(request, "width", asked.width, 64, 4096);
        asked.height = size_parameter(request, "height", asked.height, 32, 2048);
        asked.overlays.boundaries = flag_parameter(request, "boundaries");
        asked.overlays.difference = flag_parameter(request, "difference");
        const std::lock_guard<std::mutex> hold(session_lock_);
        const std::vector<std::uint8_t>& jpeg = session_.panorama_jpeg(asked);
        // Read under the same lock as the image, so the revision is the one the picture shows.
        // set_content copies the bytes, so the lock need not last until they are sent.
        response.set_header("X-Studio-Revision", std::to_string(session_.revision()));
        response.set_content(reinterpret_cast<const char*>(jpeg.data()), jpeg.size(), "image/jpeg");
    });
    http_.Post("/api/values", [this](const httplib::Request& request, httplib::Response& response) {
        const json body = request_body(request);
        const std::lock_guard<std::mutex> hold(session_lock_);
        require_idle(jobs_);
        std::optional<std::string> gesture;
        // Reading the current values and setting the new ones must happen under one lock, or a
        // change by another request in between would be overwritten.
        const rig_values next = changed_values(body, session_, gesture);
        session_.set_values(next, gesture);
        send_json(response, state_json(session_, jobs_));
    });
    // Undo and redo: one step of the history back or forth.
    for (const bool back : {true, false}) {
        http_.Post(back ? "/api/undo" : "/api/redo", [this, back](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard<std::mutex> hold(session_lock_);
            require_idle(jobs_);
            if (!(back ? session_.undo() : session_.redo())) {
                refuse(409, back ? "nothing to undo" : "nothing to redo");
            }
            send_json(response, state_json(session_, jobs_));
        });
    }
    http_.Post("/api/check", [this](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard<std::mutex> hold(session_lock_);
        require_idle(jobs_);
        // The result of start needs no check, as require_idle under the same lock has ruled out a
        // running job. The status is 202 because the work only begins here.
        jobs_.start({job_kind::check, std::nullopt});
        send_json(response, jobs_.status(), 202);
    });
    http_.Post("/api/tune", [this](const httplib::Request& request, httplib::Response& response) {
        const json body = request_body(request);
        const std::lock_guard<std::mutex> hold(session_lock_);
        require_idle(jobs_);
        if (!body.contains("camera")) {
            refuse(400, "tune needs camera: a camera of the rig, or \"all\" for every camera out of tune");
        }
        job_request job{job_kind::tune, std::nullopt};
        // is_string comes first because get<std::string> throws on a number. "all" leaves
        // job.camera empty, which means the whole rig; 3 or "3" names one camera.
        if (!(body.at("camera").is_string() && body.at("camera").get<std::string>() == "all")) {
            job.camera = camera_of(body, session_);
        }
        jobs_.start(job);
        send_json(response, jobs_.status(), 202);
    });
    http_.Post("/api/cancel", [this](const httplib::Request&, httplib::Response& response) {
        if (!jobs_.cancel()) {
            refuse(409, "no automatic run is going on");
        }
        send_json(response, {{"cancelling", true}});
    });
    http_.Get("/api/job", [this](const httplib::Request&, httplib::Response& response) {
        send_json(response, jobs_.status());
    });
    // The run's events as they come, one JSON document per line, until it ends.
    http_.Get("/api/job/events", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string text = request.get_param_value("job");
        const auto job = avs::parse_number<unsigned long>(text);
        if (!job) {
            refuse(400, "job must be the number of a run, got " + avs::quoted(text));
        }
        // Counts the events already sent. It is shared because the provider is copied and called
        // repeatedly. A new stream starts at 0 and so gets the run's events from the beginning.
        auto next = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider(
            "application/x-ndjson", [this, job = *job, next](std::size_t, httplib::DataSink& sink) {
                bool done = false;
                // Waits up to half a second for news. With 3 events sent and 5 recorded, it writes
                // those at index 3 and 4 and next becomes 5. With nothing new it returns true, and
                // the library calls again.
                const std::vector<json> fresh = jobs_.events(job, *next, std::chrono::milliseconds(500), done);
                for (const json& event : fresh) {
                    const std::string line = event.dump() + "\n";
                    // A failed write means the client is gone: false ends the stream, while the
                    // run goes on.
                    if (!sink.write(line.data(), line.size())) {
                        return false;
                    }
                }
                *next += fresh.size();
                // Also set when the job number is not the current one, so a stream ends once a
                // newer run replaces its own.
                if (done) {
                    sink.done();
                }
                return true;
            });
    });
    http_.Post("/api/apply", [this](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard<std::mutex> hold(session_lock_);
        require_idle(jobs_);
        const studio_options& options = session_.options();
        if (!options.lut_prefix || !options.group) {
            refuse(409, "Apply needs the studio started with --luts PREFIX and --group G");
        }
        // The session stays locked until the call returns, so the values cannot change under it;
        // other requests for the session wait.
        send_json(response, apply_lut_set(session_, *options.lut_prefix, *options.group));
    });
    http_.Get("/api/group", [this](const httplib::Request&, httplib::Response& response) {
        const studio_options& options = session_.options();
        if (!options.lut_prefix || !options.group) {
            refuse(409, "no stitching group: the studio was started without --luts and --group");
        }
        const std::lock_guard<std::mutex> hold(session_lock_);
        send_json(response, group_pipes(*options.lut_prefix, *options.group));
    });
    http_.Get("/api/export", [this](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard<std::mutex> hold(session_lock_);
        // There is no require_idle here: a run puts its result into the session only at its end,
        // so until then this exports the values from before it.
        send_json(response, export_commands(session_));
    });
}

} // namespace studio
