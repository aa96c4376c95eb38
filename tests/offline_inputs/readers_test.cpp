// The readers of what a user names: only regular files are read, nothing that
// is not one blocks or is read at all, and sizes in refusals are the files'
// own, however large.
#include "non_regular_files.h"

#include "durable_file/durable_file.h"
#include "image/image_io.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "rig/calibration_file.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace offline_inputs {
namespace {

using namespace std::chrono_literals;

// What a reader said of a file, or that it did not return in time.
struct reading {
    // Stays false for a reader that had to be let go, even though its text is still collected
    // afterwards.
    bool returned = false;
    std::string said;
};

// Runs read on its own thread. A reader that blocks on a FIFO is let go by a
// writer that opens and closes the FIFO, and the reading says it did not return.
reading read_within_a_deadline(const std::function<std::string()>& read, const fs::path& path)
{
    // The task carries the returned text, or an exception thrown by read, over to this thread; an
    // exception leaving a bare thread function would end the whole test program.
    std::packaged_task<std::string()> task(read);
    // The future has to be taken before the task is moved into the thread.
    std::future<std::string> said = task.get_future();
    std::thread reader(std::move(task));
    reading result;
    result.returned = said.wait_for(5s) == std::future_status::ready;
    if (!result.returned) {
        // Opening a FIFO for both reading and writing does not wait for a peer on Linux, so this
        // thread cannot get stuck as the reader did.
        const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        // Holds the writing end open long enough for the blocked open to finish; the close that
        // follows then gives the reader its end of file.
        std::this_thread::sleep_for(100ms);
        ::close(writer);
    }
    // The callable and what it captures by reference belong to the caller, so the thread must be
    // finished before this function returns.
    reader.join();
    result.said = said.get();
    return result;
}

// Turns a reader that throws into one that answers: "read" when it accepted the file, the message
// when it refused with an input_error. Other exceptions pass through and fail the test.
std::string what_of(const std::function<void()>& read)
{
    try {
        read();
        return "read";
    } catch (const avs::input_error& refusal) {
        return refusal.what();
    }
}

struct reader_case {
    const char* name;
    std::function<std::string(const std::string& path)> read;
};

// The first two readers report through a status and get the kind from file_kind, while the last
// three throw and answer with their message. Either way a refusal names the kind of file, and
// "read" means it was accepted.
const reader_case readers[] = {
    {"whole file",
     [](const std::string& path) {
         std::string content;
         const avs::read_outcome read = avs::read_whole_file(path, 1 << 20, content);
         return read.status == avs::read_status::not_regular ? avs::file_kind(read.type) : std::string("read");
     }},
    {"start of a file",
     [](const std::string& path) {
         char bytes[16];
         const avs::start_read read = avs::read_file_start(path, bytes, sizeof bytes);
         return read.not_regular() ? avs::file_kind(read.type) : std::string("read");
     }},
    {"LUT file", [](const std::string& path) { return what_of([&] { avs::read_lut_bytes(path); }); }},
    {"picture", [](const std::string& path) { return what_of([&] { avs::read_image(path); }); }},
    {"calibration", [](const std::string& path) { return what_of([&] { avs::read_calibration_file(path, {}); }); }},
};

TEST(Readers, RefuseWhatIsNotARegularFileWithoutBlockingOrReadingIt)
{
    const avs_test::temporary_directory dir;
    for (const reader_case& reader : readers) {
        for (const special kind : every_special) {
            SCOPED_TRACE(std::string(reader.name) + " of " + special_name(kind));
            // The same path serves every pair of reader and kind, so make_special has to deal with
            // what the previous pair left there.
            const fs::path path = dir.path() / "input";
            // A descriptor that has to stay open while the reader runs, or a negative value when
            // there is none to close.
            const int held = make_special(path, kind);
            const reading result = read_within_a_deadline([&] { return reader.read(path.string()); }, path);
            EXPECT_TRUE(result.returned) << "blocked";
            EXPECT_NE(result.said.find(special_name(kind)), std::string::npos) << result.said;
            if (held >= 0) {
                ::close(held);
            }
        }
    }
}

TEST(Readers, RefuseALargeFileFromItsSizeAndSayTheSizeItHas)
{
    const avs_test::temporary_directory dir;
    const fs::path path = dir.path() / "huge";
    // 5368709120 does not fit in 32 bits: a size cut to 32 bits would be reported as 1073741824.
    const std::uintmax_t five_gib = 5ull << 30;
    make_sparse(path, five_gib);

    std::string content;
    const avs::read_outcome read = avs::read_whole_file(path.string(), 1 << 20, content);
    EXPECT_EQ(read.status, avs::read_status::too_large);
    EXPECT_EQ(read.size, five_gib);
    // Empty content shows that the refusal came before any of the file was handed over.
    EXPECT_TRUE(content.empty());

    const std::string lut = what_of([&] { avs::read_lut_bytes(path.string()); });
    EXPECT_NE(lut.find("holds 5368709120 bytes"), std::string::npos) << lut;
    const std::string calibration = what_of([&] { avs::read_calibration_file(path.string(), {}); });
    EXPECT_NE(calibration.find("is 5368709120 bytes"), std::string::npos) << calibration;
}

TEST(Readers, ReadARegularFileWholeAndStopAtTheBound)
{
    const avs_test::temporary_directory dir;
    const fs::path path = dir.path() / "text";
    std::ofstream(path) << std::string(1000, 'x');
    std::string content;
    // The bound is inclusive: 1000 bytes pass with a bound of 1000 and are too large for 999.
    EXPECT_EQ(avs::read_whole_file(path.string(), 1000, content).status, avs::read_status::ok);
    EXPECT_EQ(content, std::string(1000, 'x'));
    const avs::read_outcome beyond = avs::read_whole_file(path.string(), 999, content);
    EXPECT_EQ(beyond.status, avs::read_status::too_large);
    // The size reported is the file's 1000, not the 999 at which reading would have stopped.
    EXPECT_EQ(beyond.size, 1000u);
    const avs::read_outcome missing = avs::read_whole_file((dir.path() / "absent").string(), 10, content);
    EXPECT_EQ(missing.status, avs::read_status::cannot_open);
    EXPECT_EQ(missing.error, ENOENT);
}

} // namespace
} // namespace offline_inputs
