/*
 * Runs one check or tuning at a time on a background thread and records its course as JSON events
 * that readers can wait for. start copies the session's values and LUTs for the thread, run picks
 * the kind of work, and a tuning puts its result into the session through land. events_lock_
 * guards the job number, kind and events; running_ and cancelled_ are atomic. session_lock_ may be
 * held when events_lock_ is taken, never the other way round.
 */
#include "tune_job.h"

#include "autotune_search/autotune_error.h"
#include "autotune_search/camera_trials.h"
#include "autotune_search/rig_check.h"
#include "autotune_search/rig_tuning.h"
#include "autotune_search/tune_search.h"
#include "values_json.h"

#include <cmath>

namespace studio {

namespace {

using nlohmann::json;

// Progress of the generations is reported every this many LUTs.
constexpr unsigned long generation_report_step = 8;

json check_json(const autotune::rig_check& check)
{
    json cameras = json::array();
    for (const autotune::camera_check& camera : check.cameras) {
        // A camera compared with no other, or with a score that is not finite, gets null, as JSON
        // has no infinity or NaN.
        cameras.push_back({{"camera", camera.camera},
                           {"score", camera.pairs > 0 && std::isfinite(camera.score) ? json(camera.score) : json()},
                           {"gain", camera.gain},
                           {"out_of_tune", camera.out_of_tune}});
    }
    return cameras;
}

// For camera 2 with number 3 and of 4, the text begins "camera 2, stage 3 of 4 (4 run): ".
std::string stage_text(unsigned camera, const autotune::stage_report& stage)
{
    return "camera " + std::to_string(camera) + ", stage " + std::to_string(stage.number) + " of 4 (" +
           std::to_string(stage.of) + " run): " + stage.what;
}

json tuned_json(unsigned camera, const tune_hundredths& start, const autotune::tune_result& result,
                double score_before, unsigned long generations)
{
    return {{"camera", camera},
            {"start", camera_values_json(start)},
            {"found", camera_values_json(result.best)},
            {"score_before", score_before},
            {"score_after", result.score_after},
            {"generations", generations}};
}

} // namespace

tune_jobs::tune_jobs(rig_session& session, std::mutex& session_lock) : session_(session), session_lock_(session_lock) {}

// A std::thread destroyed while joinable ends the program, hence the join. The caller must not
// hold session_lock_, since the run may be waiting for it in land.
tune_jobs::~tune_jobs()
{
    cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// The caller holds session_lock_, because the values and LUTs are read here, on its thread. The
// new thread gets its own copies.
bool tune_jobs::start(const job_request& request)
{
    if (running_.load()) {
        return false;
    }
    // The last run has ended but its thread still needs joining before thread_ is assigned. This
    // cannot deadlock on session_lock_: running_ turns false only after land has let it go.
    if (thread_.joinable()) {
        thread_.join();
    }
    {
        // Number and list change under one lock, so a reader never sees old events under the new
        // number.
        const std::lock_guard<std::mutex> hold(events_lock_);
        ++job_;
        kind_ = request.kind;
        events_.clear();
    }
    // Cleared before running_ is set: cancel acts only on a running job, so a request to cancel
    // this run cannot be wiped out here.
    cancelled_ = false;
    running_ = true;
    thread_ = std::thread(&tune_jobs::run, this, request, session_.values(), session_.luts());
    return true;
}

// Only raises the flag and returns; the run ends later, or may still finish if it was almost done.
bool tune_jobs::cancel()
{
    if (!running_.load()) {
        return false;
    }
    cancelled_ = true;
    return true;
}

json tune_jobs::status() const
{
    const std::lock_guard<std::mutex> hold(events_lock_);
    return {{"job", job_},
            {"kind", kind_ == job_kind::check ? "check" : "tune"},
            {"running", running_.load()},
            {"events", events_}};
}

std::vector<json> tune_jobs::events(unsigned long job, std::size_t first, std::chrono::milliseconds wait,
                                    bool& done) const
{
    std::unique_lock<std::mutex> hold(events_lock_);
    if (job != job_) {
        done = true;
        return {};
    }
    // Returns early on a new event or the end of the run. A timeout gives an empty list with done
    // false, and the caller asks again.
    events_changed_.wait_for(hold, wait, [&] { return events_.size() > first || !running_.load(); });
    std::vector<json> fresh;
    for (std::size_t i = first; i < events_.size(); ++i) {
        fresh.push_back(events_[i]);
    }
    done = !running_.load() && first + fresh.size() >= events_.size();
    return fresh;
}

void tune_jobs::add_event(json event)
{
    {
        const std::lock_guard<std::mutex> hold(events_lock_);
        // job_ is still this run's number, because start refuses a new run while this one is going
        // on.
        event["job"] = job_;
        events_.push_back(std::move(event));
    }
    events_changed_.notify_all();
}

void tune_jobs::run(job_request request, rig_values start, std::vector<avs::lut_words> luts)
{
    const avs::calibration_rig& rig = session_.rig();
    const float distance = start.distance;
    const autotune::generation_watch cancel = autotune::cancel_when(cancelled_);
    std::atomic<unsigned long> reported{0}; // the watch runs on the search's threads
    const autotune::lut_generator generator(rig, session_.accuracy(), [&](unsigned long generations) {
        cancel(generations);
        unsigned long last = reported.load();
        // Several threads may get here at once; the exchange lets one of them report a step. From
        // 0, a call with 8 reports and 9 to 15 do not; if the next call has 17, it reports and the
        // following report is due at 25.
        if (generations >= last + generation_report_step && reported.compare_exchange_strong(last, generations)) {
            add_event({{"kind", "progress"}, {"generations", generations}});
        }
    });
    try {
        if (!session_.band_images_made()) {
            add_event({{"kind", "progress"}, {"stage", "band-pass images of the cameras"}, {"generations", 0}});
        }
        const auto& bands = session_.band_images(luts);
        if (request.kind == job_kind::check) {
            const autotune::rig_check check = check_rig(generator, distance, luts, bands);
            add_event({{"kind", "done"}, {"cameras", check_json(check)}, {"out_of_tune", check.out_of_tune}});
        } else if (request.camera) {
            tune_camera(generator, *request.camera, start, luts, bands);
        } else {
            tune_rig(generator, start, luts, bands);
        }
    } catch (const autotune::search_cancelled&) {
        // An exception leaving the thread would end the program, so it becomes the run's last
        // event. A search that stops this way has not reached land, and the session keeps its
        // values.
        add_event({{"kind", "cancelled"}, {"generations", generator.generations()}});
    } catch (const std::exception& failure) {
        add_event({{"kind", "failed"}, {"error", failure.what()}});
    }
    // Comes after the last event: set earlier, it could let events report done before that event
    // was in the list.
    running_ = false;
    events_changed_.notify_all();
}

void tune_jobs::tune_camera(const autotune::lut_generator& generator, unsigned camera, rig_values found,
                            const std::vector<avs::lut_words>& luts, const std::vector<std::vector<avs::plane>>& bands)
{
    const avs::calibration_rig& rig = session_.rig();
    autotune::camera_trials trials(generator, camera, luts, bands, found.distance, session_.options().threads);
    // One evaluation before the search: without a pair to compare there is nothing to optimise,
    // and the run ends as failed.
    if (!(trials.band(autotune::narrowest_search_band).evaluate(found.cameras[camera]).pairs > 0)) {
        throw autotune::autotune_error("camera " + std::to_string(camera) +
                                       " shares no part of its view with another camera");
    }
    autotune::tune_search_settings settings;
    settings.start = found.cameras[camera];
    settings.width = rig.width();
    settings.height = rig.height();
    // Counted as avs_autotune counts them, so the search has its budget.
    settings.rig_generations = rig.cameras();
    // Export advises whole numbers for whatever values are on screen then.
    settings.whole_numbers = false;
    const autotune::tune_result result =
        autotune::search_tuning(trials, settings, [&](const autotune::stage_report& stage) {
            add_event({{"kind", "progress"},
                       {"camera", camera},
                       {"stage", stage_text(camera, stage)},
                       {"generations", generator.generations()},
                       {"score", stage.score}});
        });
    found.cameras[camera] = result.best;
    // Before the done event, so that a page fetching the state on done finds the new values.
    land(found);
    add_event({{"kind", "done"},
               {"tuned", json::array({tuned_json(camera, result.start, result, result.score_before,
                                                 result.all_generations())})},
               {"generations", generator.generations()}});
}

void tune_jobs::tune_rig(const autotune::lut_generator& generator, rig_values found, std::vector<avs::lut_words> luts,
                         const std::vector<std::vector<avs::plane>>& bands)
{
    const avs::calibration_rig& rig = session_.rig();
    const unsigned threads = session_.options().threads;
    const autotune::rig_check check = check_rig(generator, found.distance, luts, bands);
    autotune::rig_tuning_settings settings;
    // Only the cameras the check finds out of tune are searched; the others keep the values they
    // started with.
    settings.cameras = check.out_of_tune;
    settings.stitch_distance = found.distance;
    settings.threads = threads;
    settings.whole_numbers = false;
    const autotune::rig_tuning_result result =
        autotune::tune_rig(generator, bands, luts, rig.cameras(), settings,
                           [&](unsigned camera, int round, const autotune::stage_report& stage) {
                               add_event({{"kind", "progress"},
                                          {"camera", camera},
                                          {"stage",
                                           "round " + std::to_string(round) + ", " + stage_text(camera, stage)},
                                          {"generations", generator.generations()},
                                          {"score", stage.score}});
                           });
    json tuned = json::array();
    for (const autotune::camera_tuning& tuning : result.cameras) {
        found.cameras[tuning.camera] = tuning.last.best;
        // Spans all rounds: the score before is the camera's first, the score after that of its
        // last search. From 5 to 4 and then 4 to 3 is reported as 5 to 3.
        tuned.push_back(tuned_json(tuning.camera, tuning.start, tuning.last, tuning.first_score, tuning.generations));
    }
    land(found);
    add_event({{"kind", "done"}, {"checked", check_json(check)}, {"tuned", tuned}, {"rounds", result.rounds},
               {"generations", generator.generations()}});
}

autotune::rig_check tune_jobs::check_rig(const autotune::lut_generator& generator, float distance,
                                         const std::vector<avs::lut_words>& luts,
                                         const std::vector<std::vector<avs::plane>>& bands)
{
    // The namespace is needed: the bare name would find this member function.
    return autotune::check_rig(generator, luts, 0, bands, distance, session_.options().threads,
                               [&](const autotune::rig_check& so_far) {
                                   add_event({{"kind", "progress"},
                                              {"stage", "check: out of tune so far " +
                                                            autotune::camera_list(so_far.out_of_tune)},
                                              {"generations", generator.generations()}});
                               });
}

// The search runs without session_lock_, which is taken just for this write. All tuned cameras go
// in with one set_values call.
void tune_jobs::land(const rig_values& found)
{
    const std::lock_guard<std::mutex> hold(session_lock_);
    session_.set_values(found);
}

} // namespace studio
