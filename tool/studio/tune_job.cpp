#include "tune_job.h"

#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_search.h"
#include "seam_score/camera_bands.h"
#include "seam_score/camera_seam.h"

#include <algorithm>
#include <cmath>

namespace studio {

namespace {

using nlohmann::json;

// Thrown through the search by the generation watch once a run is cancelled.
struct run_cancelled {};

// Progress of the generations is reported every this many LUTs.
constexpr unsigned long generation_report_step = 8;
// The narrowest search band, the one the search ends on and checks with.
constexpr std::size_t check_band = 3;
// A camera whose score is this many times the median of the others' is out
// of tune.
constexpr double out_of_tune_ratio = 1.5;

json values_json(const tune_hundredths& values)
{
    json document;
    for (int i = 0; i < autotune::parameter_count; ++i) {
        const auto p = static_cast<parameter>(i);
        document[std::string(autotune::parameter_name(p))] = autotune::decimal_text(values[static_cast<std::size_t>(i)]);
    }
    return document;
}

avs::seam_geometry check_geometry(const rig_session& session)
{
    return {session.accuracy(), 2, autotune::seam_margin(session.rig().width()),
            avs::pixel_centres_of(session.rig().type())};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

} // namespace

tune_jobs::tune_jobs(rig_session& session, std::mutex& session_lock) : session_(session), session_lock_(session_lock) {}

tune_jobs::~tune_jobs()
{
    cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool tune_jobs::start(const job_request& request)
{
    if (running_.load()) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    {
        const std::lock_guard<std::mutex> hold(events_lock_);
        ++job_;
        kind_ = request.kind;
        events_.clear();
    }
    cancelled_ = false;
    running_ = true;
    thread_ = std::thread(&tune_jobs::run, this, request, session_.values(), session_.luts());
    return true;
}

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
        event["job"] = job_;
        events_.push_back(std::move(event));
    }
    events_changed_.notify_all();
}

const std::vector<std::vector<avs::plane>>& tune_jobs::band_images()
{
    if (band_images_.empty()) {
        add_event({{"kind", "progress"}, {"stage", "band-pass images of the cameras"}, {"generations", 0}});
        const int width = session_.rig().width();
        band_images_ = avs::camera_band_images(session_.images(), autotune::search_bands(width),
                                               static_cast<int>(autotune::seam_margin(width)),
                                               session_.options().threads);
    }
    return band_images_;
}

void tune_jobs::run(job_request request, rig_values start, std::vector<avs::lut_words> luts)
{
    const avs::calibration_rig& rig = session_.rig();
    const unsigned threads = session_.options().threads;
    std::atomic<unsigned long> reported{0}; // the watch runs on the search's threads
    const autotune::lut_generator generator(rig, session_.accuracy(), [&](unsigned long generations) {
        if (cancelled_.load()) {
            throw run_cancelled{};
        }
        unsigned long last = reported.load();
        if (generations >= last + generation_report_step && reported.compare_exchange_strong(last, generations)) {
            add_event({{"kind", "progress"}, {"generations", generations}});
        }
    });
    try {
        const auto& bands = band_images();
        const avs::seam_geometry geometry = check_geometry(session_);

        // Every camera scored as the rig stands.
        std::vector<double> scores;
        for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
            const avs::camera_seam seam(camera, luts, bands, geometry);
            scores.push_back(seam.score(luts[camera]).per_band[check_band]);
        }
        json checked = json::array();
        std::vector<unsigned> out_of_tune;
        for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
            std::vector<double> others;
            for (unsigned other = 0; other < rig.cameras(); ++other) {
                if (other != camera && std::isfinite(scores[other])) {
                    others.push_back(scores[other]);
                }
            }
            const bool off = std::isfinite(scores[camera]) && !others.empty() &&
                             scores[camera] > out_of_tune_ratio * median(others);
            if (off) {
                out_of_tune.push_back(camera);
            }
            checked.push_back({{"camera", camera},
                               {"score", std::isfinite(scores[camera]) ? json(scores[camera]) : json()},
                               {"out_of_tune", off}});
        }
        if (request.kind == job_kind::check) {
            add_event({{"kind", "done"}, {"cameras", checked}, {"out_of_tune", out_of_tune}});
            running_ = false;
            events_changed_.notify_all();
            return;
        }

        const std::vector<unsigned> cameras = request.camera ? std::vector<unsigned>{*request.camera} : out_of_tune;
        rig_values found = start;
        json tuned = json::array();
        for (const unsigned camera : cameras) {
            const avs::camera_seam seam(camera, luts, bands, geometry);
            autotune::trial_evaluator trials(generator, seam, start.distance, threads);
            autotune::tune_search_settings settings;
            settings.start = start.cameras[camera];
            settings.width = rig.width();
            settings.height = rig.height();
            const autotune::tune_result result =
                autotune::search_tuning(trials, settings, [&](const autotune::stage_report& stage) {
                    add_event({{"kind", "progress"},
                               {"camera", camera},
                               {"stage", "camera " + std::to_string(camera) + ", stage " + std::to_string(stage.number) +
                                             " of " + std::to_string(stage.of) + ": " + stage.what},
                               {"generations", generator.generations()},
                               {"score", stage.score}});
                });
            found.cameras[camera] = result.best;
            generator.generate_camera(camera, result.best, start.distance, luts[camera]);
            tuned.push_back({{"camera", camera},
                             {"start", values_json(result.start)},
                             {"found", values_json(result.best)},
                             {"score_before", result.score_before},
                             {"score_after", result.score_after},
                             {"generations", result.generations}});
        }
        {
            const std::lock_guard<std::mutex> hold(session_lock_);
            session_.set_values(found);
        }
        add_event({{"kind", "done"}, {"checked", checked}, {"tuned", tuned}, {"generations", generator.generations()}});
    } catch (const run_cancelled&) {
        add_event({{"kind", "cancelled"}, {"generations", generator.generations()}});
    } catch (const std::exception& failure) {
        add_event({{"kind", "failed"}, {"error", failure.what()}});
    }
    running_ = false;
    events_changed_.notify_all();
}

} // namespace studio
