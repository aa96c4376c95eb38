/*
 * Scores batches of trial values on worker threads and remembers each result by its values. The
 * cached path first drops trials already seen or repeated within the batch, then answers the whole
 * batch from the map; the path that returns words generates every trial. Both go through one
 * routine that splits the work, and only the calling thread touches the map and the counter, after
 * the workers have joined, so neither needs a lock.
 */
#include "autotune_search/trial_evaluator.h"

#include "image/parallel_for.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace autotune {

// The generator and the seam are kept by reference and must outlive this object.
trial_evaluator::trial_evaluator(const lut_generator& generator, const camera_seam& seam, float stitch_distance,
                                 unsigned threads)
    : generator_(generator), seam_(seam), stitch_distance_(stitch_distance),
      buffers_(avs::thread_count(threads), std::vector<uint64_t>(seam.word_positions().size()))
{
}

std::vector<seam_scores> trial_evaluator::generate(
    const std::vector<tune_hundredths>& trials,
    const std::function<std::vector<uint64_t>&(std::size_t, std::size_t)>& words_of)
{
    std::vector<seam_scores> scores(trials.size());
    // No more workers than trials. An empty batch gives zero workers, so no thread starts and the
    // scores come back empty.
    const std::size_t workers = std::min(buffers_.size(), trials.size());
    std::vector<std::exception_ptr> failures(workers);
    const auto work = [&](std::size_t worker) {
        try {
            // Workers stride through the trials: with 3 workers and 7 trials, worker 0 takes 0, 3
            // and 6. No two write the same score.
            for (std::size_t i = worker; i < trials.size(); i += workers) {
                std::vector<uint64_t>& words = words_of(worker, i);
                generator_.generate_camera_words(seam_.camera(), trials[i], stitch_distance_, seam_.word_positions(),
                                                 words.data());
                scores[i] = seam_.score_words(words.data());
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // and rethrown after all joins, the lowest worker's first.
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
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    // Reached only when every worker succeeded: a failed batch is neither counted nor remembered.
    generations_ += trials.size();
    for (std::size_t i = 0; i < trials.size(); ++i) {
        seen_.emplace(trials[i], scores[i]);
    }
    return scores;
}

std::vector<seam_scores> trial_evaluator::evaluate(const std::vector<tune_hundredths>& trials)
{
    std::vector<tune_hundredths> fresh;
    for (const tune_hundredths& trial : trials) {
        if (!seen_.contains(trial) && std::find(fresh.begin(), fresh.end(), trial) == fresh.end()) {
            fresh.push_back(trial);
        }
    }
    generate(fresh, [this](std::size_t worker, std::size_t) -> std::vector<uint64_t>& { return buffers_[worker]; });
    std::vector<seam_scores> result;
    result.reserve(trials.size());
    for (const tune_hundredths& trial : trials) {
        // Results follow the order of the request, repeats included. Every key is present by now,
        // since the missing ones were just generated.
        result.push_back(seen_.at(trial));
    }
    return result;
}

std::vector<seam_scores> trial_evaluator::evaluate_words(const std::vector<tune_hundredths>& trials,
                                                         std::vector<std::vector<uint64_t>>& words)
{
    // Sized in full before the workers start, so each fills its own vector and the outer one does
    // not reallocate under them.
    words.assign(trials.size(), std::vector<uint64_t>(seam_.word_positions().size()));
    return generate(trials, [&words](std::size_t, std::size_t i) -> std::vector<uint64_t>& { return words[i]; });
}

} // namespace autotune
