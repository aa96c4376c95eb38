// The long runs the page starts: "Check rig" (which cameras are out of
// tune) and "Auto-tune camera N" / "Auto-tune rig", one at a time, each on a
// thread of its own while the page goes on showing the rig. Each reports its
// progress as events (stage, LUTs generated, score) that the page reads as
// they come, and can be cancelled; a tuning that ends puts the values it
// found into force as one step of the history.
//
// A run starts from the values and LUTs in force and scores against the
// other cameras as they are. While it runs, the values cannot be changed
// from the page.
#pragma once

#include "autotune_search/rig_check.h"
#include "rig_session.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace studio {

enum class job_kind { check, tune };

struct job_request {
    job_kind kind = job_kind::check;
    // The camera to tune; none: every camera found out of tune.
    std::optional<unsigned> camera;
};

class tune_jobs {
public:
    // session_lock guards the session for every use of it but this one's
    // reading of what never changes (calibration, images).
    tune_jobs(rig_session& session, std::mutex& session_lock);
    ~tune_jobs(); // cancels a run and waits for it

    // Starts a run; false when one is running. Call with session_lock held.
    bool start(const job_request& request);
    bool running() const { return running_.load(); }
    // Asks the run to stop; false when none runs.
    bool cancel();

    // The current (or last) run: its number, kind, whether it runs, and its
    // events so far.
    nlohmann::json status() const;

    // The events of run job from index first on, waiting up to wait for
    // one to come while the run goes on. done: the run has ended and every
    // event was handed out.
    std::vector<nlohmann::json> events(unsigned long job, std::size_t first, std::chrono::milliseconds wait,
                                       bool& done) const;

private:
    void run(job_request request, rig_values start, std::vector<avs::lut_words> luts);
    // avs_autotune's search of one camera from its values in force.
    void tune_camera(const autotune::lut_generator& generator, unsigned camera, rig_values found,
                     const std::vector<avs::lut_words>& luts, const std::vector<std::vector<avs::plane>>& bands);
    // The rig checked, then the cameras it names tuned in rounds.
    void tune_rig(const autotune::lut_generator& generator, rig_values found, std::vector<avs::lut_words> luts,
                  const std::vector<std::vector<avs::plane>>& bands);
    // The library's check of the rig as it stands, each round reported.
    autotune::rig_check check_rig(const autotune::lut_generator& generator, float distance,
                                  const std::vector<avs::lut_words>& luts,
                                  const std::vector<std::vector<avs::plane>>& bands);
    // The values found put into force, one step of the history.
    void land(const rig_values& found);
    void add_event(nlohmann::json event);

    rig_session& session_;
    std::mutex& session_lock_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancelled_{false};

    mutable std::mutex events_lock_;
    mutable std::condition_variable events_changed_;
    unsigned long job_ = 0;
    job_kind kind_ = job_kind::check;
    std::vector<nlohmann::json> events_;
};

} // namespace studio
