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

// Why no file can be created in the directory of path (its part up to the last
// '/', the working directory without one), or nothing: the directory is
// missing, not a directory, or may not be written. Outputs are checked with
// it before the work that makes them.
std::optional<std::string> output_directory_problem(const std::string& path);

// Replaces the content of an existing file. The file keeps its permission bits,
// and its owner and group where the process may set them; a symbolic link keeps
// pointing at the replaced file. A file that cannot be
// opened for writing is left alone. On failure returns false, describes the
// cause in failure and leaves the file and its directory as they were.
bool replace_existing_file(const std::string& path, std::string_view content, std::string& failure);

// Reading what a user names. Only regular files are read: a FIFO, a device,
// a directory or a socket is refused by what it is, before a byte is read. The
// file is opened without blocking (a FIFO with no writer would hold the open
// for ever) and judged by fstat on the open descriptor, so what is judged is
// what is read. Each read stops at what its reader can use.

// What a file type is, for a message: "a FIFO", "a directory", ...
std::string file_kind(mode_t mode);

enum class read_status { ok, cannot_open, not_regular, cannot_read, too_large };

struct read_outcome {
    read_status status;
    int error = 0;                      // errno for cannot_open and cannot_read
    mode_t type = 0;                    // file type bits of what was opened (not_regular)
    std::optional<std::uint64_t> size;  // the file's size as the file system tells it
};

// Whether a symbolic link at the path itself is followed. A user's link is;
// state that only its program writes refuses one (a planted link).
enum class final_link { followed, refused };

// A regular file opened for reading, or why not. Closes on destruction.
class regular_file {
public:
    explicit regular_file(const std::string& path, final_link link = final_link::followed);
    ~regular_file();
    regular_file(const regular_file&) = delete;
    regular_file& operator=(const regular_file&) = delete;

    // ok, cannot_open or not_regular; size set for a regular file.
    const read_outcome& outcome() const { return outcome_; }
    bool is_open() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    std::uint64_t size() const { return outcome_.size.value_or(0); }
    // Reads until size bytes are in or the file ends, resuming after
    // interruptions: the count read, or nothing (errno set) on a failed read.
    std::optional<std::size_t> read_up_to(void* into, std::size_t size);
    // Hands the descriptor over (to fdopen, say); the object no longer closes it.
    int release();

private:
    int descriptor_ = -1;
    read_outcome outcome_{read_status::cannot_open, 0, 0, std::nullopt};
};

// Reads the whole file into content. One of more than max_size bytes is
// refused from its size before it is read (and still stopped one byte past
// the bound should it grow meanwhile). A refused final link is not_regular,
// of the type of a symbolic link.
read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::string& content,
                             final_link link = final_link::followed);
read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& content,
                             final_link link = final_link::followed);

// What reading the start of a file into a buffer found.
struct start_read {
    bool opened = false;    // a regular file was opened
    bool read_failed = false;
    int error = 0;          // errno of the failed open or read
    mode_t type = 0;        // file type bits of what the path names, when it could be opened
    std::size_t got = 0;    // bytes placed at the start of the buffer
    bool longer = false;    // the file holds more bytes than the buffer
    std::optional<std::uint64_t> file_size; // as the file system tells it (regular files)

    // The path names something that is not a regular file: nothing was read.
    bool not_regular() const { return !opened && type != 0; }
};

// Reads the file's first size bytes into destination, and whether it holds more,
// without reading further.
start_read read_file_start(const std::string& path, void* destination, std::size_t size);

} // namespace avs
