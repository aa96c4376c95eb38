// Scores of camera N for trial fine-tuning values: the generator makes the
// words of its LUT that the seam score reads (and only those) for each, the
// seam score reads them. Values seen before are not generated again. A batch
// of new values is generated on several threads, each with a word buffer of
// its own that is reused from trial to trial; the scores do not depend on how
// many threads there are.
#pragma once

#include "camera_seam.h"
#include "lut_generation.h"
#include "tune_values.h"

#include <map>
#include <vector>

namespace autotune {

class trial_evaluator {
public:
    trial_evaluator(const lut_generator& generator, const camera_seam& seam, float stitch_distance,
                    unsigned threads);

    std::vector<seam_scores> evaluate(const std::vector<tune_hundredths>& trials);
    seam_scores evaluate(const tune_hundredths& trial) { return evaluate(std::vector<tune_hundredths>{trial}).front(); }

    // Every trial scored so far.
    const std::map<tune_hundredths, seam_scores>& seen() const { return seen_; }

    // LUTs generated for trials so far.
    unsigned long generations() const { return generations_; }

private:
    const lut_generator& generator_;
    const camera_seam& seam_;
    float stitch_distance_;
    std::vector<std::vector<uint64_t>> buffers_; // one per thread
    std::map<tune_hundredths, seam_scores> seen_;
    unsigned long generations_ = 0;
};

} // namespace autotune
