/*
 * Takes the locks of one run: first the record's, then the one in the directory of the LUT files.
 * Both share a single deadline, whose length comes from an environment variable or the default.
 * The result is a RunLock holding what was obtained, or the text of a refusal. The fixed order
 * keeps two runs from each holding the lock the other is waiting for.
 */
#include "run_lock.h"

#include "lut_file/lut_file.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace {

constexpr const char* kRecordLock = "./.fineTuningRecord.json.lock";
constexpr const char* kLutLockName = ".avsp_mesh_out.lock";
constexpr const char* kWaitVariable = "AVS_LOCK_WAIT";
constexpr std::chrono::seconds kDefaultWait{60};
// A day: longer than any run, short enough to stay a number of milliseconds.
constexpr long kLongestWait = 86400;

// The lock belongs to the directory, not the prefix: save paths "/out/a" and "/out/b" share
// "/out/.avsp_mesh_out.lock". A name without a slash means the working directory.
std::string lutLockPath(const std::string& save_path)
{
    const std::string first_lut = avs::lut_file_name(save_path, 0);
    const std::size_t slash = first_lut.rfind('/');
    if (slash == std::string::npos)
        return std::string("./") + kLutLockName;
    return first_lut.substr(0, slash + 1) + kLutLockName;
}

// The directory itself refuses the lock file: nothing of the run can be
// written there either, and the run reports that where it happens.
bool directoryTakesNoFile(const avs::lock_refusal& refusal)
{
    if (refusal.why != avs::lock_refusal::cause::cannot_open)
        return false;
    switch (refusal.error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS: return true;
    // Other errors, such as running out of file descriptors, say nothing about the directory and
    // refuse the run.
    default: return false;
    }
}

std::variant<std::chrono::milliseconds, std::string> runLockWait()
{
    const char* text = std::getenv(kWaitVariable);
    // An empty variable counts as unset and gives the default.
    if (text == nullptr || *text == '\0')
        return std::chrono::milliseconds(kDefaultWait);
    const std::string value = text;
    long seconds = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The whole text must be the number: "10s" stops early, " 10" and "+10" do not parse, and "-5"
    // parses but is below the range.
    if (error != std::errc{} || end != value.data() + value.size() || seconds < 0 || seconds > kLongestWait)
        return std::string(kWaitVariable) + " must be a whole number of seconds from 0 to " +
               std::to_string(kLongestWait) + ", got: \"" + value + "\"";
    return std::chrono::milliseconds(std::chrono::seconds(seconds));
}

} // namespace

std::variant<RunLock, std::string> RunLock::take(const std::string& save_path)
{
    const std::variant<std::chrono::milliseconds, std::string> waiting = runLockWait();
    if (const std::string* refusal = std::get_if<std::string>(&waiting))
        return *refusal;
    const std::chrono::milliseconds wait = std::get<std::chrono::milliseconds>(waiting);
    RunLock lock(wait);
    // One deadline for both locks: with 60 s allowed and 45 s spent on the first, the second gets
    // 15 s. The steady clock is unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const std::string& path : {std::string(kRecordLock), lutLockPath(save_path)}) {
        // Clamped at zero, so a deadline already passed does not become a negative wait.
        const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     deadline - std::chrono::steady_clock::now()));
        std::variant<avs::exclusive_lock, avs::lock_refusal> taken = avs::exclusive_lock::take(path, left);
        if (avs::exclusive_lock* held = std::get_if<avs::exclusive_lock>(&taken)) {
            lock.held_.push_back(std::move(*held));
            continue;
        }
        const avs::lock_refusal& refusal = std::get<avs::lock_refusal>(taken);
        // The run goes on without this lock, so the RunLock returned may hold fewer than two.
        if (directoryTakesNoFile(refusal))
            continue;
        std::string message = refusal.describe(path);
        if (refusal.why == avs::lock_refusal::cause::busy)
            message = "another fine-tuning run goes on: " + message + ", waited " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
        // Returning here destroys the local lock along with any lock already moved into it.
        return message;
    }
    return lock;
}
