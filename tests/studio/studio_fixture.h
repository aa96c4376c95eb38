// What the tests of avs_studio's API share: the server on an ephemeral port
// of the loopback address, a session on the AVSP test rig (four 720x540
// fisheyes) with camera 1 physically turned 2 degrees to the right, the
// emulated platform in a fresh directory, a client with the token.
#pragma once

#include "image/image_io.h"
#include "input_error/input_error.h"
#include "program_launch.h"
#include "rig/quiet_output.h"
#include "studio_server.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <thread>

namespace studio_test {

using nlohmann::json;

// The rig's images, written once for every test.
inline const std::string& turned_rig_images()
{
    // Both statics are built on the first call and live until the program ends, so the images
    // outlast every fixture that points at them. The directory has to come first, since the lambda
    // below writes into it.
    static const avs_test::temporary_directory dir("avs_studio_images_");
    static const std::string pattern = [] {
        const auto images = preview_test::synthesize_rig(preview_test::avsp_test_rig(), {{1, {2.0, 0, 0, 0, 0}}});
        for (std::size_t camera = 0; camera < images.size(); ++camera) {
            avs::write_image(dir.path().string() + "/cam" + std::to_string(camera) + ".png", images[camera]);
        }
        // The %d stays in the string for the session to fill in with the camera number: camera 1
        // is read from cam1.png.
        return dir.path().string() + "/cam%d.png";
    }();
    return pattern;
}

class StudioApi : public ::testing::Test {
protected:
    // Prepares the directories and options but starts nothing, so a test can still change options_
    // before it calls start(). The environment variable is set here because it must be in place
    // before the session exists, and because the programs platformctl() starts inherit it.
    void SetUp() override
    {
        ::setenv("AVS_PLATFORM_DIR", (dir_.path() / "platform").c_str(), 1);
        options_.calibration_path = preview_test::avsp_test_rig().calibration;
        options_.image_pattern = turned_rig_images();
        options_.lut_prefix = dir_.path().string() + "/lut/";
        options_.group = 0;
        // Port 0 lets the system pick a free port, so test programs can run side by side; start()
        // learns the real one from bind().
        options_.listen = {"127.0.0.1", 0};
        std::filesystem::create_directory(dir_.path() / "lut");
    }

    void TearDown() override
    {
        // The serving thread is joined before the environment changes, because unsetenv must not
        // run while another thread may be reading it.
        stop();
        ::unsetenv("AVS_PLATFORM_DIR");
    }

    // The order matters: the server works on the session, bind() supplies the port the client
    // needs, and only then does the thread begin to serve. The token goes into the client's
    // default headers, so each request of the helpers below carries it.
    void start()
    {
        {
            avs::quiet_standard_output quiet;
            session_ = std::make_unique<studio::rig_session>(options_);
        }
        server_ = std::make_unique<studio::studio_server>(*session_, token_);
        port_ = server_->bind(options_.listen);
        serving_ = std::thread([this] { server_->serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_default_headers({{studio::token_header, token_}});
        client_->set_read_timeout(120, 0);
    }

    // Resetting server_ makes a second call do nothing, so a test may stop the server itself and
    // still go through TearDown. The thread uses server_, hence stop, join and only then destroy.
    void stop()
    {
        if (server_) {
            server_->stop();
            serving_.join();
            server_.reset();
        }
    }

    httplib::Result post(const std::string& path, const json& body)
    {
        return client_->Post(path.c_str(), body.dump(), "application/json");
    }

    json state()
    {
        const auto answer = client_->Get("/api/state");
        EXPECT_EQ(answer->status, 200);
        return json::parse(answer->body);
    }

    std::string picture(const std::string& query = "")
    {
        // The extra query is appended to one that already has parameters, so it must begin with
        // '&'.
        const auto answer = client_->Get(("/api/panorama?width=256&height=128" + query).c_str());
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "image/jpeg");
        return answer->body;
    }

    // The events of a run until it ends, read as the page reads them.
    std::vector<json> follow(const json& started)
    {
        // Get returns once the server has ended the stream, so the whole run is over when the
        // lines are split. Each line must be a complete JSON value, as parse throws otherwise.
        const auto answer = client_->Get(("/api/job/events?job=" + std::to_string(started["job"].get<int>())).c_str());
        EXPECT_EQ(answer->status, 200);
        std::vector<json> events;
        std::istringstream lines(answer->body);
        for (std::string line; std::getline(lines, line);) {
            events.push_back(json::parse(line));
        }
        return events;
    }

    json platformctl(const std::vector<std::string>& arguments)
    {
        const auto run = avs_test::run_captured(AVS_PLATFORMCTL_PROGRAM, arguments, dir_.path());
        EXPECT_EQ(run.status, 0) << run.err;
        // Output that does not begin with '{', such as plain text or a JSON array, comes back as a
        // null value instead of a parse error.
        return run.out.empty() || run.out[0] != '{' ? json() : json::parse(run.out);
    }

    // Declared first and so destroyed last, after the client, server and session that may still
    // use files in it.
    avs_test::temporary_directory dir_{"avs_studio_api_"};
    studio::studio_options options_;
    const std::string token_ = studio::make_access_token();
    std::unique_ptr<studio::rig_session> session_;
    std::unique_ptr<studio::studio_server> server_;
    int port_ = 0;
    std::thread serving_;
    std::unique_ptr<httplib::Client> client_;
};

} // namespace studio_test
