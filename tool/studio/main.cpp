// avs_studio: the tuning page of a rig, served to the browser.
#include "rig_session.h"
#include "rig/calibration_file.h"
#include "rig/quiet_output.h"
#include "studio_options.h"
#include "studio_server.h"

#include "autotune_search/autotune_error.h"
#include "input_error/input_error.h"

#include <csignal>
#include <unistd.h>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int status_unusable = 1;

// The host part of the address to open: for a server on every address of
// the machine, the machine's name.
std::string url_host(const std::string& host)
{
    if (host == "0.0.0.0" || host == "::") {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
            return name;
        }
    }
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Stops the server at every SIGINT or SIGTERM, on a thread of its own.
void stop_on_signal(studio::studio_server& server, const sigset_t& signals)
{
    std::thread([&server, signals] {
        for (;;) {
            int received = 0;
            sigwait(&signals, &received);
            server.stop();
        }
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const studio::parse_result parsed = studio::parse_studio_options(arguments);
    if (const auto* error = std::get_if<studio::usage_error>(&parsed)) {
        return avs::report_usage_error("avs_studio", *error, std::cerr);
    }
    if (const auto* text = std::get_if<avs::printed_text>(&parsed)) {
        return avs::print_text(*text, std::cout);
    }
    const auto& options = std::get<studio::studio_options>(parsed);
    // Signals are taken by the waiting thread alone; every thread started
    // from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        std::cerr << "avs_studio: loading " << options.calibration_path << " and the camera images" << std::endl;
        std::unique_ptr<studio::rig_session> session;
        {
            avs::quiet_standard_output quiet;
            session = std::make_unique<studio::rig_session>(options);
        }
        if (const std::string trimmed = avs::trim_notice(session->rig().file()); !trimmed.empty()) {
            std::cerr << "avs_studio: " << trimmed << std::endl;
        }
        studio::studio_server server(*session, studio::make_access_token());
        const int port = server.bind(options.listen);
        std::cout << "avs_studio: open http://" << url_host(options.listen.host) << ":" << port
                  << "/?token=" << server.token() << std::endl;
        if (!studio::is_loopback(options.listen.host)) {
            std::cerr << "avs_studio: listening on " << options.listen.host
                      << ", beyond this machine: keep the token to those who may tune the rig" << std::endl;
        }
        stop_on_signal(server, signals);
        // The generator's and the group update's console lines would follow
        // every slider move: the studio's console keeps only its address.
        avs::quiet_standard_output quiet;
        server.serve();
        return 0;
    } catch (const autotune::autotune_error& failure) {
        std::cerr << "avs_studio: " << failure.what() << std::endl;
        return status_unusable;
    } catch (const avs::input_error& failure) {
        std::cerr << "avs_studio: " << failure.what() << std::endl;
        return status_unusable;
    } catch (const std::bad_alloc&) {
        std::cerr << "avs_studio: out of memory" << std::endl;
        return status_unusable;
    }
}
