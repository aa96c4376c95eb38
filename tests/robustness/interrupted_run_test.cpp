// A run of avs_fine_tuning killed inside each of its writes in turn: at its first
// write system call, its second, and so on until a run completes. After every kill
// the record parses and holds either the old or the new entry, every LUT file is
// whole (old or new), and the running group's record is whole and points at whole
// LUTs; and the next run, uninterrupted, brings everything to the new state.
#include "tool_run.h"

#include <csignal>

namespace {

using namespace robustness;

// No run of the tool makes nearly this many writes.
constexpr int kMostWrites = 200;

class InterruptedRun : public tool_run {
protected:
    // The run killed by the tracer at its write-th write system call.
    program_run runKilledAtWrite(int write) const
    {
        std::vector<std::string> tracer = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
                                           "-e", "inject=write:signal=KILL:when=" + std::to_string(write)};
        for (const std::string& word : avs_test::tracer_environment())
            tracer.push_back(word);
        return run(tuneCamera1(savePath()), tracer);
    }

    static bool oneOf(const std::optional<std::string>& got, const std::string& a, const std::string& b)
    {
        return got && (*got == a || *got == b);
    }
};

TEST_F(InterruptedRun, EveryWriteKilledLeavesOldOrNewAndTheNextRunCompletes)
{
    if (!tracing_works())
        GTEST_SKIP() << "strace cannot run the program natively here";

    const std::string old_record = readFile(work() / kRecord);
    const program_run whole = run(tuneCamera1(savePath()));
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    const stored_state done = stored();
    ASSERT_NE(done.record, old_record);
    ASSERT_TRUE(done.lut_files[1] && done.lut_files[1]->size() == kLutSize && *done.lut_files[1] != oldLut(1));
    const std::string new_lut = *done.lut_files[1];

    int write = 1;
    for (; write <= kMostWrites; ++write) {
        SCOPED_TRACE("killed at write " + std::to_string(write));
        prepare();
        const program_run killed = runKilledAtWrite(write);
        if (killed.signal == 0) {
            EXPECT_EQ(killed.status, 0) << killed.err;
            break;
        }
        ASSERT_EQ(killed.signal, SIGKILL) << killed.err;

        const stored_state after = stored();
        EXPECT_TRUE(after.record == old_record || after.record == done.record) << after.record;
        for (int camera = 0; camera < kRigCameras; ++camera) {
            const std::string& newer = camera == 1 ? new_lut : oldLut(camera);
            EXPECT_TRUE(oneOf(after.lut_files[camera], oldLut(camera), newer)) << "LUT file " << camera;
        }
        ASSERT_TRUE(after.group_whole) << after.group_error;
        EXPECT_EQ(after.attr.pipe_num, static_cast<uint32_t>(kRigCameras));
        for (int pipe = 0; pipe < kRigCameras; ++pipe) {
            const std::string& newer = pipe == 1 ? new_lut : oldLut(pipe);
            EXPECT_TRUE(oneOf(after.pipe_luts[pipe], oldLut(pipe), newer)) << "pipe " << pipe;
        }

        const program_run again = run(tuneCamera1(savePath()));
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        const stored_state recovered = stored();
        EXPECT_EQ(recovered.record, done.record);
        EXPECT_EQ(recovered.lut_files, done.lut_files);
        for (int pipe = 0; pipe < kRigCameras; ++pipe)
            EXPECT_TRUE(recovered.pipe_luts[pipe] == done.lut_files[pipe]) << "pipe " << pipe;
        if (HasFailure())
            break;
    }
    EXPECT_GT(write, 1) << "the first write was never reached";
    EXPECT_LE(write, kMostWrites) << "no run completed";
}

} // namespace
