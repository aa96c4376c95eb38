// avs_studio's automatic runs through its API: the check, auto-tune within
// avs_autotune's targets, a run cancelled.
#include "studio_fixture.h"

namespace {

using nlohmann::json;
using studio_test::StudioApi;

TEST_F(StudioApi, CheckNamesTheTurnedCameraAndAutoTuneBringsItBack)
{
    start();
    const auto checked = post("/api/check", json::object());
    ASSERT_EQ(checked->status, 202) << checked->body;
    std::vector<json> events = follow(json::parse(checked->body));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "done") << events.back().dump();
    EXPECT_EQ(events.back()["out_of_tune"], json::array({1}));

    const auto started = post("/api/tune", {{"camera", "1"}});
    ASSERT_EQ(started->status, 202) << started->body;
    // The values cannot be changed while the run goes on.
    EXPECT_EQ(post("/api/values", {{"camera", "0"}, {"yaw", "1"}})->status, 409);
    events = follow(json::parse(started->body));
    ASSERT_EQ(events.back()["kind"], "done") << events.back().dump();
    bool staged = false;
    for (const json& event : events) {
        staged = staged || (event.contains("stage") && event.contains("score"));
    }
    EXPECT_TRUE(staged);
    const json values = state()["values"]["cameras"][1];
    // avs_autotune's target for a 2-degree yaw: within 0.02 degree.
    EXPECT_NEAR(std::stod(values["yaw"].get<std::string>()), -2.0, 0.02);
    EXPECT_NEAR(std::stod(values["pitch"].get<std::string>()), 0.0, 0.03);
    EXPECT_NEAR(std::stod(values["roll"].get<std::string>()), 0.0, 0.03);
    EXPECT_NEAR(std::stod(values["ox"].get<std::string>()), 0.0, 0.3);
    EXPECT_NEAR(std::stod(values["oy"].get<std::string>()), 0.0, 0.3);
    // The found values are one step of the history.
    EXPECT_EQ(state()["history"]["undo"], 1);
}

TEST_F(StudioApi, ACancelledRunChangesNothing)
{
    start();
    const auto started = post("/api/tune", {{"camera", "all"}});
    ASSERT_EQ(started->status, 202);
    ASSERT_EQ(post("/api/cancel", json::object())->status, 200);
    const std::vector<json> events = follow(json::parse(started->body));
    EXPECT_EQ(events.back()["kind"], "cancelled") << events.back().dump();
    EXPECT_EQ(session_->revision(), 0u);
    EXPECT_EQ(post("/api/cancel", json::object())->status, 409);
}

} // namespace
