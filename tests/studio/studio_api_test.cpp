// avs_studio's API without a browser: the token, changes and their history,
// refusals, the picture, Apply and Export, the check and a cancelled run.
#include "studio_fixture.h"

namespace {

using nlohmann::json;
using studio_test::StudioApi;

// The client here is built without default headers, so each request carries exactly the headers
// given to it. Three sets of headers are crossed with seven requests, then the page and its cookie
// are tried.
TEST_F(StudioApi, EveryRequestNeedsTheToken)
{
    start();
    httplib::Client stranger("127.0.0.1", port_);
    // The last path belongs to no page, yet it must answer 401 like the others: the token is
    // checked before the path is looked up, so a caller without it can't find out which paths
    // exist.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"GET", "/"}, {"GET", "/api/state"}, {"GET", "/api/panorama"}, {"POST", "/api/values"},
        {"POST", "/api/apply"}, {"GET", "/api/export"}, {"GET", "/no/such/page"},
    };
    // No token at all, a text of the right length, and the right token with one character more. A
    // comparison that looked only at the length would accept the second, one that looked only at
    // the leading characters the third.
    for (const httplib::Headers& headers :
         {httplib::Headers{}, httplib::Headers{{studio::token_header, std::string(token_.size(), '0')}},
          httplib::Headers{{studio::token_header, token_ + "0"}}}) {
        for (const auto& [method, path] : requests) {
            // The posted body is a change the API accepts when the token comes with it, so the
            // token is the only ground for refusal.
            const auto answer = method == "GET" ? stranger.Get(path.c_str(), headers)
                                                : stranger.Post(path.c_str(), headers, R"({"distance":"3"})",
                                                                "application/json");
            // A result of httplib is false when no response arrived at all, and reading the status
            // of such a result would be undefined. The assertion therefore comes before the status
            // is compared.
            ASSERT_TRUE(answer) << path;
            EXPECT_EQ(answer->status, 401) << method << " " << path;
        }
    }
    // The page takes it from the address on its first load; the API only
    // from the header.
    const auto page = stranger.Get(("/?token=" + token_).c_str());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<script>"), std::string::npos);
    // The page must hold its script inline. A reference to studio.js would make the browser send a
    // second request for it.
    EXPECT_EQ(page->body.find("src=\"studio.js\""), std::string::npos);
    EXPECT_EQ(stranger.Get(("/api/state?token=" + token_).c_str())->status, 401);
    // A reload of the page finds the token in the cookie the first load set;
    // the API does not take the cookie.
    const std::string cookie = page->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    // Only the name=value pair up to the first semicolon goes back, as a browser sends it; the
    // attributes after it are meant for the browser. Another cookie stands in front, so the token
    // must be found among several.
    const httplib::Headers with_cookie{{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}};
    EXPECT_EQ(stranger.Get("/", with_cookie)->status, 200);
    EXPECT_EQ(stranger.Get("/api/state", with_cookie)->status, 401);
    // The port is part of the cookie's name. Browsers share cookies between the ports of one host,
    // so without it two studios on the same machine would overwrite each other's.
    const httplib::Headers wrong_cookie{{"Cookie", "avs_studio_" + std::to_string(port_) + "=" + std::string(32, '0')}};
    EXPECT_EQ(stranger.Get("/", wrong_cookie)->status, 401);
    // The refused posts to /api/values above each held a usable distance; a revision still at 0
    // shows that none of them reached the session.
    EXPECT_EQ(session_->revision(), 0u);
}

TEST_F(StudioApi, AChangeRegeneratesTheCameraAndUndoBringsThePictureBack)
{
    start();
    // The values, scores and picture from before the change are the reference for the undo below.
    // The score check in between asks for more than a half less: a mean difference of 10 would
    // have to fall below 5.
    const json before = state();
    const std::string first = picture();
    const auto changed = post("/api/values", {{"camera", "1"}, {"yaw", "-2"}});
    ASSERT_EQ(changed->status, 200) << changed->body;
    const json after = json::parse(changed->body);
    EXPECT_EQ(after["values"]["cameras"][1]["yaw"], "-2");
    EXPECT_EQ(after["revision"], 1);
    EXPECT_EQ(after["history"]["undo"], 1);
    // Camera 1 turned back: its seams agree far better.
    EXPECT_LT(after["scores"]["cameras"][1]["mean_difference"].get<double>() * 2,
              before["scores"]["cameras"][1]["mean_difference"].get<double>());
    EXPECT_NE(picture(), first);

    // Undo has to restore the scores and the picture too, not just the values, so a LUT left over
    // from the undone change would show here.
    ASSERT_EQ(post("/api/undo", json::object())->status, 200);
    EXPECT_EQ(state()["values"], before["values"]);
    EXPECT_EQ(state()["scores"], before["scores"]);
    EXPECT_EQ(picture(), first);
    ASSERT_EQ(post("/api/redo", json::object())->status, 200);
    EXPECT_EQ(state()["values"]["cameras"][1]["yaw"], "-2");
    // The one undone change has been redone already, so nothing is left to redo and the answer is
    // a conflict.
    EXPECT_EQ(post("/api/redo", json::object())->status, 409);
}

// Changes of several cameras at once, each from a client of its own: every
// one is handled whole, none is lost.
TEST_F(StudioApi, ChangesAtTheSameTimeAreHandledOneAtATime)
{
    start();
    std::vector<std::thread> clients;
    // The vector has its full size before the threads start, and each thread writes only its own
    // element. No lock is needed, as the elements are read after the joins.
    std::vector<int> statuses(4, 0);
    for (int camera = 0; camera < 4; ++camera) {
        // The camera is captured by value because the loop goes on counting while the thread runs.
        // The rest is captured by reference and outlives the threads, which are joined below.
        clients.emplace_back([&, camera] {
            httplib::Client own("127.0.0.1", port_);
            own.set_default_headers({{studio::token_header, token_}});
            // A request may have to wait until the changes ahead of it are done, hence the long
            // read timeout of 120 seconds.
            own.set_read_timeout(120, 0);
            // Each camera gets a pitch of its own, 2.5 for camera 2 for instance, so a value
            // stored for the wrong camera can't pass.
            const json body{{"camera", std::to_string(camera)}, {"pitch", std::to_string(camera) + ".5"}};
            statuses[camera] = own.Post("/api/values", body.dump(), "application/json")->status;
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    const json now = state();
    for (int camera = 0; camera < 4; ++camera) {
        EXPECT_EQ(statuses[camera], 200);
        EXPECT_EQ(now["values"]["cameras"][camera]["pitch"], std::to_string(camera) + ".5");
    }
    // Four changes must give four revisions and four undo steps; two changes merged or one
    // overwritten would give fewer.
    EXPECT_EQ(now["revision"], 4);
    EXPECT_EQ(now["history"]["undo"], 4);
}

TEST_F(StudioApi, OneDragIsOneStepOfTheHistory)
{
    start();
    // The three changes share one gesture name and so merge into a single undo step that leads
    // back to the yaw before the first of them.
    for (const char* yaw : {"-0.5", "-1", "-1.5"}) {
        ASSERT_EQ(post("/api/values", {{"camera", "1"}, {"yaw", yaw}, {"gesture", "drag-1"}})->status, 200);
    }
    // A new gesture name opens a second step. Camera and pitch are sent as JSON numbers here,
    // which must be taken just like their text.
    ASSERT_EQ(post("/api/values", {{"camera", 1}, {"pitch", 0.25}, {"gesture", "drag-2"}})->status, 200);
    EXPECT_EQ(state()["history"]["undo"], 2);
    ASSERT_EQ(post("/api/undo", json::object())->status, 200);
    // The first undo removes only the pitch of drag-2 and leaves the yaw at -1.5, the end of
    // drag-1. The second goes straight to 0, not to -1.
    EXPECT_EQ(state()["values"]["cameras"][1]["yaw"], "-1.5");
    EXPECT_EQ(state()["values"]["cameras"][1]["pitch"], "0");
    ASSERT_EQ(post("/api/undo", json::object())->status, 200);
    EXPECT_EQ(state()["values"]["cameras"][1]["yaw"], "0");
}

TEST_F(StudioApi, AValueItCannotUseIsRefusedAndChangesNothing)
{
    start();
    const json before = state();
    const std::string first = picture();
    // Each message is looked for as a part of the answer's error, so it may be shortened. The
    // cases include values just past a limit, such as 180.01, a number in exponent form, a known
    // value beside an unknown one, and a body that breaks off in the middle.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"camera":"1","yaw":"abc"})", "yaw must be a number from -180 to 180 degrees, got 'abc'"},
        {R"({"camera":"1","yaw":"180.01"})", "yaw must be a number from -180 to 180"},
        {R"({"camera":"1","ox":"360.01"})", "ox must be a number from -360 to 360 pixels"},
        {R"({"camera":"1","oy":"1e3"})", "oy must be a number"},
        {R"({"camera":"4","yaw":"1"})", "camera must be a camera of the rig, 0 to 3, got '4'"},
        {R"({"camera":"-1","yaw":"1"})", "camera must be a camera of the rig"},
        {R"({"yaw":"1"})", "yaw needs the camera it is for"},
        {R"({"distance":"0.4"})", "distance must be a number from 0.5 to 10000, got '0.4'"},
        {R"({"distance":"nan"})", "distance must be a number"},
        {R"({"distance":true})", "distance must be given as a number or its text"},
        {R"({"distance":"3","focus":"1"})", "unknown value 'focus'"},
        {R"({"camera":"1"})", "nothing to change"},
        {R"({"camera":"1","yaw":"1","gesture":7})", "gesture must be a text"},
        {R"(["distance"])", "the request body must be a JSON object"},
        {R"({"distance":)", "the request body must be a JSON object"},
    };
    for (const auto& [body, message] : cases) {
        // The bodies go out as raw text, since the last one is not valid JSON and could not be
        // built as a json value.
        const auto answer = client_->Post("/api/values", body, "application/json");
        ASSERT_TRUE(answer) << body;
        EXPECT_EQ(answer->status, 400) << body;
        EXPECT_NE(json::parse(answer->body)["error"].get<std::string>().find(message), std::string::npos)
            << body << ": " << answer->body;
    }
    for (const char* query : {"width=63", "height=2049", "width=abc", "width=256&height=128&boundaries=2"}) {
        const auto answer = client_->Get(("/api/panorama?" + std::string(query)).c_str());
        EXPECT_EQ(answer->status, 400) << query;
        EXPECT_NE(answer->body.find("must be"), std::string::npos) << answer->body;
    }
    // The state includes the revision and the history, so a refused change may not leave an undo
    // step behind either.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(picture(), first);
}

TEST_F(StudioApi, AnOversizedBodyIsRefusedAndTheServerStaysUp)
{
    start();
    // The gesture alone is as long as the limit, so the JSON around it takes the body over. It is
    // otherwise well formed, which leaves its size as the only reason to refuse it.
    const std::string body = R"({"distance":"3","gesture":")" + std::string(studio::max_body_bytes, 'x') + "\"}";
    const auto answer = client_->Post("/api/values", body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    EXPECT_EQ(session_->revision(), 0u);
    EXPECT_EQ(post("/api/values", {{"distance", "3"}})->status, 200);
}

TEST_F(StudioApi, OverlaysChangeThePicture)
{
    start();
    const std::string plain = picture();
    const std::string boundaries = picture("&boundaries=1");
    const std::string difference = picture("&difference=1");
    EXPECT_NE(plain, boundaries);
    EXPECT_NE(plain, difference);
    EXPECT_NE(boundaries, difference);
}

TEST_F(StudioApi, ApplyWritesTheSetAndTheGroupServesIt)
{
    // The group has to exist before Apply, which otherwise answers 400, as a later test shows.
    platformctl({"group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920"});
    start();
    ASSERT_EQ(post("/api/values", {{"camera", "1"}, {"yaw", "-2"}})->status, 200);
    const auto applied = post("/api/apply", json::object());
    ASSERT_EQ(applied->status, 200) << applied->body;
    const json outcome = json::parse(applied->body);
    EXPECT_TRUE(outcome["applied"].get<bool>()) << outcome.dump();
    // The loop further down indexes pipes 0 to 3, so a wrong count has to end the test here.
    ASSERT_EQ(outcome["pipes"].size(), 4u);
    for (const json& pipe : outcome["pipes"]) {
        EXPECT_TRUE(pipe["matches_file"].get<bool>()) << pipe.dump();
    }
    // The set on disk is the session's, byte for byte.
    std::ifstream file(*options_.lut_prefix + "avsp_mesh_out_1.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size is asserted first because memcmp reads that many bytes from the session's LUT; a
    // longer file would make it read past the end.
    ASSERT_EQ(bytes.size(), avs::lut_byte_count);
    EXPECT_EQ(std::memcmp(bytes.data(), session_->luts()[1].data(), bytes.size()), 0);
    // What the platform's own tool shows is what the page shows.
    const json shown = platformctl({"group", "show", "0", "--json"});
    for (std::size_t pipe = 0; pipe < 4; ++pipe) {
        // A 64-bit address takes at most 19 characters: the prefix, 16 hex digits and the
        // terminating zero. The platform's tool gives the address as a number and the studio as
        // text, so 4096 is compared as 0x1000.
        char address[24];
        std::snprintf(address, sizeof address, "0x%llx",
                      static_cast<unsigned long long>(shown["pipes"][pipe]["lut_phys_addr"].get<std::uint64_t>()));
        EXPECT_EQ(outcome["pipes"][pipe]["lut_phys_addr"], address);
        EXPECT_EQ(shown["pipes"][pipe]["buffer"]["name"], "avs_lut");
    }
    const auto read_again = client_->Get("/api/group");
    ASSERT_EQ(read_again->status, 200);
    EXPECT_EQ(json::parse(read_again->body)["pipes"], outcome["pipes"]);

    // The set's manifest says what it is; a studio started on the set later
    // starts from its values.
    std::ifstream manifest_file(*options_.lut_prefix + "avs_lut_set.json");
    const json manifest = json::parse(manifest_file);
    EXPECT_EQ(manifest["program"], "avs_studio");
    EXPECT_EQ(manifest["luts"].size(), 4u);
    // The manifest holds angles in hundredths of a degree, so a yaw of -2 is stored as -200.
    EXPECT_EQ(manifest["tunes"][1]["yaw"], -200);
    stop();
    start();
    EXPECT_EQ(state()["values"]["cameras"][1]["yaw"], "-2");
    EXPECT_EQ(state()["rig"]["started_from"], *options_.lut_prefix + "avs_lut_set.json");
    // With the accuracy option changed, the set on disk no longer fits the options, and building a
    // session on it must throw instead of starting from its values.
    options_.accuracy = AVS_LUT_ACCURACY_LOW;
    EXPECT_THROW(studio::rig_session session(options_), avs::input_error);
}

TEST_F(StudioApi, ApplyNeedsTheSetAndTheGroupFromTheCommandLine)
{
    options_.lut_prefix.reset();
    options_.group.reset();
    start();
    const auto answer = post("/api/apply", json::object());
    // The request itself is well formed; what is lacking is the setup, hence 409 and not 400.
    EXPECT_EQ(answer->status, 409);
    EXPECT_NE(answer->body.find("--luts PREFIX and --group G"), std::string::npos);
}

TEST_F(StudioApi, ApplyToAGroupThatIsNotThereKeepsTheFilesAndSaysSo)
{
    start();
    const auto answer = post("/api/apply", json::object());
    ASSERT_EQ(answer->status, 400) << answer->body;
    EXPECT_NE(answer->body.find("stitching group 0 cannot be read"), std::string::npos) << answer->body;
    EXPECT_EQ(client_->Get("/api/state")->status, 200);
}

TEST_F(StudioApi, ExportGivesTheCommandsOfTheValuesOnScreen)
{
    start();
    ASSERT_EQ(post("/api/values", {{"camera", "1"}, {"yaw", "-1.75"}, {"ox", "0.5"}})->status, 200);
    ASSERT_EQ(post("/api/values", {{"distance", "2.5"}})->status, 200);
    const auto answer = client_->Get("/api/export");
    ASSERT_EQ(answer->status, 200);
    const json commands = json::parse(answer->body);
    const std::string lutgen = commands["lutgen_command"];
    EXPECT_NE(lutgen.find("--distance 2.5"), std::string::npos) << lutgen;
    EXPECT_NE(lutgen.find("--tune 0:0,0,0,0,0"), std::string::npos) << lutgen;
    // The order is camera, then yaw, pitch, roll, ox and oy, so the ox of 0.5 stands fourth after
    // the colon. Camera 0 is written out as well, although all its values are zero.
    EXPECT_NE(lutgen.find("--tune 1:-1.75,0,0,0.5,0"), std::string::npos) << lutgen;
    // Only camera 1 differs from zero, so there is one device command. It takes whole degrees: the
    // yaw of -1.75 becomes -2.
    ASSERT_EQ(commands["device_commands"].size(), 1u);
    const json& device = commands["device_commands"][0];
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(device["command"].get<std::string>().rfind("avs_fine_tuning -INDEX 1 -YAW -2 -PITCH 0 -ROLL 0 ", 0), 0u)
        << device.dump();
    EXPECT_NE(device["command"].get<std::string>().find(" -DISTANCE 2.5 -PATH " + *options_.lut_prefix),
              std::string::npos)
        << device.dump();
    // A quarter of a degree off on a 720-pixel fisheye: about a pixel; the
    // advice never leaves more than the rounding.
    EXPECT_GT(device["residual"].get<double>(), 0.2);
    EXPECT_LT(device["residual"].get<double>(), 5.0);
    EXPECT_LE(device["residual"].get<double>(), device["rounded_residual"].get<double>());
    EXPECT_EQ(commands["group_load_command"], "avs_platformctl group load 0 " + *options_.lut_prefix);
}

TEST_F(StudioApi, ExportWithoutALutSetSaysWhatTheCommandsNeed)
{
    options_.lut_prefix.reset();
    options_.group.reset();
    start();
    ASSERT_EQ(post("/api/values", {{"camera", "1"}, {"yaw", "-1.75"}})->status, 200);
    const json commands = json::parse(client_->Get("/api/export")->body);
    // A command that can't be given is null, with a note naming the missing option, rather than a
    // text with a gap in it.
    EXPECT_TRUE(commands["lutgen_command"].is_null());
    EXPECT_TRUE(commands["group_load_command"].is_null());
    EXPECT_NE(commands["lutgen_note"].get<std::string>().find("--luts PREFIX"), std::string::npos);
    ASSERT_EQ(commands["device_commands"].size(), 1u);
    const json& device = commands["device_commands"][0];
    EXPECT_TRUE(device["command"].is_null());
    // The whole-degree values don't depend on where the LUTs go, so they are given even without a
    // command.
    EXPECT_EQ(device["whole"]["yaw"], "-2") << device.dump();
    EXPECT_NE(device["note"].get<std::string>().find("--luts PREFIX"), std::string::npos);
}

TEST_F(StudioApi, ExportOfAPanoramaProjectGivesNoDeviceCommand)
{
    options_.type = AVS_TYPE_PTGUI;
    options_.calibration_path = preview_test::ptgui_test_rig().calibration;
    start();
    ASSERT_EQ(post("/api/values", {{"camera", "2"}, {"roll", "0.3"}})->status, 200);
    const json commands = json::parse(client_->Get("/api/export")->body);
    EXPECT_EQ(commands["lutgen_command"].get<std::string>().rfind("avs_lutgen --type ptgui --cal ", 0), 0u);
    EXPECT_NE(commands["lutgen_command"].get<std::string>().find("--tune 2:0,0,0.3,0,0"), std::string::npos);
    EXPECT_EQ(commands["group_load_command"], "avs_platformctl group load 0 " + *options_.lut_prefix);
    // The device command is null because of the calibration's type, not for want of a LUT set: the
    // group load command above is there.
    EXPECT_TRUE(commands["device_commands"].is_null());
    EXPECT_NE(commands["device_note"].get<std::string>().find("reads only AVSP calibrations"), std::string::npos);
}

TEST_F(StudioApi, CheckNamesTheTurnedCamera)
{
    start();
    const auto checked = post("/api/check", json::object());
    // The check runs in the background: 202 only says that it was accepted, and the result comes
    // with the last of the events that are followed.
    ASSERT_EQ(checked->status, 202) << checked->body;
    const std::vector<json> events = follow(json::parse(checked->body));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "done") << events.back().dump();
    EXPECT_EQ(events.back()["out_of_tune"], json::array({1}));
    // The check reports camera 1 but doesn't correct it, so the revision stays at 0.
    EXPECT_EQ(session_->revision(), 0u);
}

TEST_F(StudioApi, ACancelledRunChangesNothing)
{
    start();
    const auto started = post("/api/tune", {{"camera", "all"}});
    ASSERT_EQ(started->status, 202);
    // The cancel has to arrive while the run is still going, so it is sent before any event is
    // followed.
    ASSERT_EQ(post("/api/cancel", json::object())->status, 200);
    const std::vector<json> events = follow(json::parse(started->body));
    EXPECT_EQ(events.back()["kind"], "cancelled") << events.back().dump();
    EXPECT_EQ(session_->revision(), 0u);
    // The events have been followed to the end of the run by now, so there is nothing left to
    // cancel.
    EXPECT_EQ(post("/api/cancel", json::object())->status, 409);
}

} // namespace
