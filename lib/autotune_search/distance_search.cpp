/*
 * Finds the distance with the lowest summed seam score by a coarse scan followed by a
 * golden-section search. search_distance decides which distances to try, and rig_scorer generates
 * the rig's LUTs for them and keeps the scores of all bands, so asking again for a distance costs
 * a lookup and no generation. The scan is handed over as one batch so that the threads can share
 * it; the golden section needs each score before it can choose the next distance, so it runs one
 * at a time.
 */
#include "autotune_search/distance_search.h"

#include "image/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <thread>

namespace autotune {

namespace {

constexpr int scan_points = 9;
constexpr std::size_t scan_band = 1;
// Scores are indexed by this without a check, so the images must come with at least four bands.
constexpr std::size_t final_band = 3;
constexpr double bracket_precision = 0.01; // of the distance, on the log scale
// About 0.618. Its square equals one minus itself, which is why one of the two inner points of a
// shortened bracket falls on a point already scored.
const double golden = (std::sqrt(5.0) - 1.0) / 2.0;

// Remembers scores by exact float distance. The generator, images and geometry are held by
// reference and must outlive the scorer.
class rig_scorer {
public:
    rig_scorer(const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
               const seam_geometry& geometry, unsigned threads)
        : generator_(generator), band_images_(band_images), geometry_(geometry), threads_(avs::thread_count(threads))
    {
    }

    // Scores of the distances not scored before, several at once.
    void score(const std::vector<float>& distances)
    {
        // Repeats within the request are dropped too: in a very narrow range neighbouring scan
        // points can round to the same float, and two workers would then generate the same rig.
        std::vector<float> fresh;
        for (const float d : distances) {
            if (!seen_.contains(d) && std::find(fresh.begin(), fresh.end(), d) == fresh.end()) {
                fresh.push_back(d);
            }
        }
        std::vector<std::vector<double>> scores(fresh.size());
        const std::size_t workers = std::min<std::size_t>(threads_, fresh.size());
        std::vector<std::exception_ptr> failures(workers);
        // Workers take the distances in turn: with 9 distances and 4 workers, worker 0 scores
        // indices 0, 4 and 8. Each writes only its own slots of scores and failures, so no lock is
        // needed. An exception leaving a thread would end the program, so it is kept for the
        // caller.
        const auto work = [&](std::size_t worker) {
            try {
                std::vector<lut_words> luts;
                for (std::size_t i = worker; i < fresh.size(); i += workers) {
                    generator_.generate_rig(fresh[i], luts);
                    scores[i] = summed_scores(luts);
                }
            } catch (...) {
                failures[worker] = std::current_exception();
            }
        };
        std::vector<std::thread> running;
        for (std::size_t worker = 1; worker < workers; ++worker) {
            running.emplace_back(work, worker);
        }
        // The calling thread is worker 0. With nothing fresh there are no workers at all, and the
        // call returns without a generation.
        if (workers > 0) {
            work(0);
        }
        for (std::thread& thread : running) {
            thread.join();
        }
        // Rethrown only after all threads have joined, since they use this function's locals. A
        // failure leaves seen_ and order_ as they were, even for the distances that did get
        // scores.
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            seen_.emplace(fresh[i], scores[i]);
            order_.push_back({fresh[i], scores[i]});
        }
    }

    double at(float distance, std::size_t band)
    {
        score({distance});
        return seen_.at(distance)[band];
    }

    const std::vector<distance_trial>& trials() const { return order_; }

private:
    std::vector<double> summed_scores(const std::vector<lut_words>& luts) const
    {
        std::vector<double> sums(band_images_.front().size(), 0.0);
        for (unsigned camera = 0; camera < luts.size(); ++camera) {
            const camera_seam seam(camera, luts, band_images_, geometry_);
            const seam_scores scores = seam.score(luts[camera]);
            if (scores.pairs == 0) {
                continue; // a camera that overlaps none has no seam to score
            }
            for (std::size_t b = 0; b < sums.size(); ++b) {
                sums[b] += scores.per_band[b];
            }
        }
        return sums;
    }

    const lut_generator& generator_;
    const std::vector<std::vector<plane>>& band_images_;
    const seam_geometry& geometry_;
    unsigned threads_;
    std::map<float, std::vector<double>> seen_;
    std::vector<distance_trial> order_;
};

// Distances carry the float precision of the request.
float distance_at(double log_distance)
{
    return static_cast<float>(std::exp(log_distance));
}

} // namespace

distance_result search_distance(const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
                                const seam_geometry& geometry, const distance_range& range, unsigned threads,
                                const distance_progress& progress)
{
    const unsigned long first = generator.generations();
    rig_scorer scorer(generator, band_images, geometry, threads);
    distance_result result;
    const double low = std::log(static_cast<double>(range.min));
    const double high = std::log(static_cast<double>(range.max));

    std::vector<float> scan;
    for (int i = 0; i < scan_points; ++i) {
        // The ends are taken as given, because exp(log(x)) may miss x by a rounding and step
        // outside the range.
        scan.push_back(i == 0 ? range.min
                       : i == scan_points - 1 ? range.max
                                              : distance_at(low + (high - low) * i / (scan_points - 1)));
    }
    scorer.score(scan);
    int best = 0;
    for (int i = 1; i < scan_points; ++i) {
        // The strict comparison keeps the shorter distance when two score the same.
        if (scorer.at(scan[static_cast<std::size_t>(i)], scan_band) <
            scorer.at(scan[static_cast<std::size_t>(best)], scan_band)) {
            best = i;
        }
    }
    const auto report = [&](int number, const std::string& what, float distance, std::size_t band) {
        const distance_stage stage{number, what, distance, scorer.at(distance, band),
                                   generator.generations() - first};
        result.stages.push_back(stage);
        if (progress) {
            progress(stage);
        }
    };
    report(1, "scan", scan[static_cast<std::size_t>(best)], scan_band);

    // Golden section on log(distance) between the scan neighbours of the best.
    double a = std::log(static_cast<double>(scan[static_cast<std::size_t>(std::max(best - 1, 0))]));
    double b = std::log(static_cast<double>(scan[static_cast<std::size_t>(std::min(best + 1, scan_points - 1))]));
    double c = b - golden * (b - a);
    double d = a + golden * (b - a);
    double fc = scorer.at(distance_at(c), final_band);
    double fd = scorer.at(distance_at(d), final_band);
    // Each round keeps 0.618 of the bracket for one new score. For a range of 1 to 16 the scan
    // interval is ln(16) / 8 = 0.347, so an inner best gives a bracket of 0.693, which falls below
    // 0.01 after 9 rounds.
    while (b - a > bracket_precision) {
        if (fc <= fd) {
            // The minimum lies below d: the old c becomes the new d with its score, and only c is
            // new. The other branch mirrors this.
            b = d;
            d = c;
            fd = fc;
            c = b - golden * (b - a);
            fc = scorer.at(distance_at(c), final_band);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + golden * (b - a);
            fd = scorer.at(distance_at(d), final_band);
        }
    }
    result.best = fc <= fd ? distance_at(c) : distance_at(d);
    report(2, "golden section", result.best, final_band);
    result.score = scorer.at(result.best, final_band);
    result.trials = scorer.trials();
    result.generations = generator.generations() - first;
    return result;
}

} // namespace autotune
