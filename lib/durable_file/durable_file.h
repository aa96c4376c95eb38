// Files that other processes read while they are written: each replaced whole
// or not at all, even after a crash or on a full disk, and read whole within a
// bound.
//
// New bytes go to a temporary file beside the final name (created exclusively,
// never through a symbolic link), are flushed to disk and only then renamed
// over the final name; the directory is flushed after the rename. A reader sees
// the old content or the new, never a part. Failures are reported with the
// step, the file and errno, so that every caller says them in its own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace avs {

// The step of a write that failed. file names the temporary, or for rename the
// final name.
enum class write_step { create, write, permissions, flush, close, rename };

struct write_failure {
    write_step step;
    std::string file;
    int error; // errno
};

// How the temporary beside the final name is named: always ".NAME.XXXXXX" or
// ".NAME.TAG.XXXXXX" in the final name's directory, six random characters
// chosen so that the name did not exist (created exclusively, like mkstemp):
// two writers of one file never share a temporary, and nothing planted at a
// temporary's name is ever opened.
class temporary_name {
public:
    static temporary_name unique() { return temporary_name(""); }
    // Unique as well, and recognisable by its tag, e.g. as one program's leftover.
    static temporary_name tagged(std::string tag) { return temporary_name(std::move(tag)); }

    const std::string& tag() const { return tag_; }

private:
    explicit temporary_name(std::string tag) : tag_(std::move(tag)) {}
    std::string tag_;
};

// One file written beside its final name and put in its place by commit. A
// file that is never committed, or whose writing failed, leaves no temporary
// behind and the final name as it was.
class staged_file {
public:
    staged_file(std::string final_name, temporary_name naming);
    staged_file(staged_file&& other) noexcept;
    staged_file& operator=(staged_file&&) = delete;
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;
    ~staged_file();

    // Creates the temporary, writes all bytes, gives it the owner and group of
    // the file it replaces where the process may set them, sets the permission
    // bits when given (otherwise a new file's: 0666 less the umask), flushes the
    // bytes to disk and closes it.
    std::optional<write_failure> write(const void* bytes, std::size_t size,
                                       std::optional<mode_t> permissions = std::nullopt);
    // Renames the written temporary over the final name.
    std::optional<write_failure> commit();

    const std::string& final_name() const { return final_name_; }
    // Empty until write has created it.
    const std::string& temporary() const { return temporary_; }

private:
    std::optional<write_failure> create(int& descriptor);

    std::string final_name_;
    temporary_name naming_;
    std::string temporary_;
    bool pending_ = false; // a temporary exists that commit has not renamed
};

// Replaces the content of an existing file. The file keeps its permission bits,
// and its owner and group where the process may set them; a symbolic link keeps
// pointing at the replaced file. A file that cannot be
// opened for writing is left alone. On failure returns false, describes the
// cause in failure and leaves the file and its directory as they were.
bool replace_existing_file(const std::string& path, std::string_view content, std::string& failure);

enum class read_status { ok, cannot_open, cannot_read, too_large };

struct read_outcome {
    read_status status;
    int error = 0; // errno for cannot_open and cannot_read
};

// Reads the whole file into content, refusing one of more than max_size bytes
// without reading much further.
read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::string& content);
read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& content);

// What reading the start of a file into a buffer found.
struct start_read {
    bool opened = false;
    bool read_failed = false;
    int error = 0;          // errno of the failed open or read
    std::size_t got = 0;    // bytes placed at the start of the buffer
    bool longer = false;    // the file holds more bytes than the buffer
    bool regular = false;   // a regular file, whose size the file system tells
    std::optional<std::uint64_t> file_size; // as the file system tells it
};

// Reads the file's first size bytes into destination, and whether it holds more,
// without reading further.
start_read read_file_start(const std::string& path, void* destination, std::size_t size);

} // namespace avs
