// Scores of camera N for trial fine-tuning values: the generator makes the
// words of its LUT that the seam score reads (and only those) for each, the
// seam score reads them. Values seen before are not generated again, unless
// their words are asked for. A batch of new values is generated on several
// threads, each with a word buffer of its own that is reused from trial to
// trial; the scores do not depend on how many threads there are.
#pragma once

#include "autotune_search/lut_generation.h"
#include "autotune_search/search_types.h"
#include "autotune_search/tune_values.h"

#include <functional>
#include <map>
#include <vector>

namespace autotune {


class trial_evaluator {
public:
    trial_evaluator(const lut_generator& generator, const camera_seam& seam, float stitch_distance,
                    unsigned threads);

    std::vector<seam_scores> evaluate(const std::vector<tune_hundredths>& trials);
    seam_scores evaluate(const tune_hundredths& trial) { return evaluate(std::vector<tune_hundredths>{trial}).front(); }

    // The scores and the words (at the seam's word_positions()) of every
    // trial, each generated again even when it was seen before.
    std::vector<seam_scores> evaluate_words(const std::vector<tune_hundredths>& trials,
                                            std::vector<std::vector<uint64_t>>& words);

    const camera_seam& seam() const { return seam_; }

    // LUTs generated for trials so far.
    unsigned long generations() const { return generations_; }

private:
    // Generates and scores trials[i] into words_of(worker, i), on the workers.
    std::vector<seam_scores> generate(const std::vector<tune_hundredths>& trials,
                                      const std::function<std::vector<uint64_t>&(std::size_t, std::size_t)>& words_of);

    const lut_generator& generator_;
    const camera_seam& seam_;
    float stitch_distance_;
    std::vector<std::vector<uint64_t>> buffers_; // one per thread
    std::map<tune_hundredths, seam_scores> seen_;
    unsigned long generations_ = 0;
};

} // namespace autotune
