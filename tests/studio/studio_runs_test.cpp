// avs_studio's auto-tune through its API, of one camera and of the rig: a
// search within avs_autotune's targets, its progress streamed, its values
// landed as one step. A search
// proves what it finds on the workstation (label search); the runs' code
// runs under the sanitizers through the check and the cancelled run of the
// API tests.
#include "studio_fixture.h"

namespace {

using nlohmann::json;
using studio_test::StudioApi;

// Auto-tune camera 1, and Auto-tune rig, which checks the rig first and then
// tunes the camera it names.
class StudioRuns : public StudioApi, public ::testing::WithParamInterface<const char*> {};

TEST_P(StudioRuns, AutoTuneBringsTheTurnedCameraBack)
{
    start();
    const auto started = post("/api/tune", {{"camera", GetParam()}});
    ASSERT_EQ(started->status, 202) << started->body;
    // The values cannot be changed while the run goes on.
    EXPECT_EQ(post("/api/values", {{"camera", "0"}, {"yaw", "1"}})->status, 409);
    const std::vector<json> events = follow(json::parse(started->body));
    ASSERT_EQ(events.back()["kind"], "done") << events.back().dump();
    bool staged = false;
    for (const json& event : events) {
        staged = staged || (event.contains("stage") && event.contains("score"));
    }
    EXPECT_TRUE(staged);
    ASSERT_EQ(events.back()["tuned"].size(), 1u) << events.back().dump();
    EXPECT_EQ(events.back()["tuned"][0]["camera"], 1);
    const json values = state()["values"]["cameras"];
    // avs_autotune's target for a 2-degree yaw: within 0.02 degree.
    EXPECT_NEAR(std::stod(values[1]["yaw"].get<std::string>()), -2.0, 0.02);
    EXPECT_NEAR(std::stod(values[1]["pitch"].get<std::string>()), 0.0, 0.03);
    EXPECT_NEAR(std::stod(values[1]["roll"].get<std::string>()), 0.0, 0.03);
    EXPECT_NEAR(std::stod(values[1]["ox"].get<std::string>()), 0.0, 0.3);
    EXPECT_NEAR(std::stod(values[1]["oy"].get<std::string>()), 0.0, 0.3);
    EXPECT_EQ(values[0]["yaw"], "0");
    // The found values are one step of the history.
    EXPECT_EQ(state()["history"]["undo"], 1);
}

INSTANTIATE_TEST_SUITE_P(CameraOrRig, StudioRuns, ::testing::Values("1", "all"));

} // namespace
