/*
 * Scores a batch in three steps: pick the trials not yet in seen_, generate and score them on
 * worker threads, then answer the whole batch from seen_ in the order asked. Each worker writes
 * only to its own buffer, its own failures slot and its own indexes of scores, so no lock is
 * taken; seen_ is touched by the calling thread alone.
 */
#include "trial_evaluator.h"

#include "parallel_for.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace autotune {

trial_evaluator::trial_evaluator(const lut_generator& generator, const camera_seam& seam, float stitch_distance,
                                 unsigned threads)
    : generator_(generator), seam_(seam), stitch_distance_(stitch_distance),
      buffers_(avs_preview::thread_count(threads), std::vector<uint64_t>(seam.word_positions().size()))
{
}

std::vector<seam_scores> trial_evaluator::evaluate(const std::vector<tune_hundredths>& trials)
{
    std::vector<tune_hundredths> fresh;
    for (const tune_hundredths& trial : trials) {
        // Also drops duplicates within the batch: trials A, B, A with none seen give two
        // generations but three results.
        if (!seen_.contains(trial) && std::find(fresh.begin(), fresh.end(), trial) == fresh.end()) {
            fresh.push_back(trial);
        }
    }
    std::vector<seam_scores> scores(fresh.size());
    const std::size_t workers = std::min(buffers_.size(), fresh.size());
    std::vector<std::exception_ptr> failures(workers);
    const auto work = [&](std::size_t worker) {
        try {
            // Strided share: with 5 fresh trials and 2 workers, worker 0 takes 0, 2, 4 and worker
            // 1 takes 1, 3.
            for (std::size_t i = worker; i < fresh.size(); i += workers) {
                generator_.generate_camera_words(seam_.camera(), fresh[i], stitch_distance_, seam_.word_positions(),
                                                 buffers_[worker].data());
                scores[i] = seam_.score_words(buffers_[worker].data());
            }
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is kept
            // for the caller.
            failures[worker] = std::current_exception();
        }
    };
    if (workers == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        for (std::size_t worker = 0; worker < workers; ++worker) {
            threads.emplace_back(work, worker);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    // Thrown before seen_ and generations_ change, so a failed batch leaves both as they were.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    generations_ += fresh.size();
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        seen_.emplace(fresh[i], scores[i]);
    }
    std::vector<seam_scores> result;
    result.reserve(trials.size());
    for (const tune_hundredths& trial : trials) {
        result.push_back(seen_.at(trial));
    }
    return result;
}

} // namespace autotune
