#include "process_identity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace avs_platform {

namespace {

enum class stat_read { ok, no_such_process, failed };

// The start time of a process, from the stat line of its first thread. That entry is read for
// the calling process too: user-mode emulators rewrite /proc/<own pid>/stat with a start time
// of their own, and a start time that differs from what other processes read would make a
// running process look ended.
stat_read read_start(int32_t pid, uint64_t& start)
{
    const std::string id = std::to_string(pid);
    const std::string path = "/proc/" + id + "/task/" + id + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ESRCH ? stat_read::no_such_process : stat_read::failed;
    }
    char line[1024];
    ssize_t n = ::read(fd, line, sizeof line - 1);
    int read_errno = errno;
    ::close(fd);
    if (n <= 0) {
        return n < 0 && read_errno == ESRCH ? stat_read::no_such_process : stat_read::failed;
    }
    line[n] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields are
    // counted from its last ')'. The first field after it is field 3; the start time is field 22.
    const char* field = std::strrchr(line, ')');
    for (int number = 3; field != nullptr && number <= 22; ++number) {
        field = std::strchr(field, ' ');
        if (field != nullptr) {
            ++field;
        }
    }
    if (field == nullptr) {
        return stat_read::failed;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(field, &end, 10);
    if (errno != 0 || end == field || value == 0) {
        return stat_read::failed;
    }
    start = value;
    return stat_read::ok;
}

} // namespace

process_identity this_process()
{
    // Read once per process; a forked child is a process of its own and reads its own.
    static process_identity cached;
    const int32_t pid = static_cast<int32_t>(::getpid());
    if (cached.pid != pid) {
        process_identity self;
        self.pid = pid;
        if (read_start(pid, self.start) != stat_read::ok) {
            self.start = 0;
        }
        cached = self;
    }
    return cached;
}

process_state state_of(const process_identity& process)
{
    if (process.pid <= 0 || process.start == 0) {
        return process_state::unknown;
    }
    uint64_t start = 0;
    switch (read_start(process.pid, start)) {
    case stat_read::ok:
        // Another start time: the id was given to a new process after the first one ended.
        return start == process.start ? process_state::running : process_state::ended;
    case stat_read::no_such_process:
        // Only when the process table can be read at all does a missing entry mean an end.
        return ::access("/proc/self/stat", R_OK) == 0 ? process_state::ended : process_state::unknown;
    case stat_read::failed:
        break;
    }
    return process_state::unknown;
}

} // namespace avs_platform
