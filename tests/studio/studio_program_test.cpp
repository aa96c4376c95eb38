// avs_studio as a program: what it says while it loads the rig. A port this
// test holds stops it right after loading, since it cannot listen there.
#include "image/image_io.h"
#include "program_launch.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

// A listening port of the loopback address, held for the test's life.
class held_port {
public:
    // The address starts zeroed, so bind asks for port 0 and the system assigns a free one;
    // getsockname then reads it back. If any call in the chain fails, port_ stays 0, which the
    // test takes as a failed setup.
    held_port() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(socket_, 1) == 0 && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~held_port()
    {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    // A copy would close the same descriptor a second time.
    held_port(const held_port&) = delete;
    held_port& operator=(const held_port&) = delete;

    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

std::string contents(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The PTGui test rig as a project that has been through control-point
// search: the same image lines and many the camera model does not read.
std::string project_with_control_points(const std::string& project)
{
    std::string text = project + "\n# control points\n";
    // Adds whole lines until the text holds at least 30000 bytes, well over the 22528-byte block.
    // Point 5, for instance, gives \"c n1 N2 x655.5 y105.25 X15.75 Y115.5 t0\".
    for (int point = 0; text.size() < 30000; ++point) {
        text += "c n" + std::to_string(point % 4) + " N" + std::to_string((point + 1) % 4) + " x" +
                std::to_string(650 + point % 60) + ".5 y" + std::to_string(100 + point % 340) + ".25 X" +
                std::to_string(10 + point % 60) + ".75 Y" + std::to_string(110 + point % 330) + ".5 t0\n";
    }
    return text;
}

// Loading comes before listening, so the occupied port makes the program end by itself with status
// 1, after it has written whatever it has to say about the calibration file. Both cases must reach
// that same end and differ just in the notice.
TEST(StudioProgram, SaysWhatTrimmingAProjectLeftOut)
{
    const avs_test::temporary_directory dir("avs_studio_program_");
    const preview_test::rig_source rig = preview_test::ptgui_test_rig();
    const auto images = preview_test::synthesize_rig(rig);
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        avs::write_image((dir.path() / ("cam" + std::to_string(camera) + ".png")).string(), images[camera]);
    }
    const std::string project = contents(rig.calibration);
    struct trim_case {
        const char* name;
        std::string text;
        bool trimmed;
    };
    const trim_case cases[] = {
        {"a project within the block", project, false},
        {"a project with control points", project_with_control_points(project), true},
    };
    // Held across both runs; releasing it earlier would let the program listen and run on until
    // the deadline.
    const held_port taken;
    ASSERT_NE(taken.port(), 0);
    const std::string listen = "127.0.0.1:" + std::to_string(taken.port());
    for (const trim_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / "rig.pts").string();
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the program reads it. Truncation matters because both cases use the same
        // path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const avs_test::bounded_run run =
            avs_test::run_bounded(AVS_STUDIO_PROGRAM,
                                  {"--cal", path, "--images", (dir.path() / "cam%d.png").string(), "--listen", listen},
                                  dir.path().string(), 120);
        ASSERT_FALSE(run.timed_out) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("avs_studio: cannot listen on " + listen), std::string::npos) << run.err;
        // Built for both cases from the size of the text actually written, so a wrong byte count
        // fails the test as surely as a missing notice.
        const std::string notice = "avs_studio: calibration file '" + path + "' is " + std::to_string(c.text.size()) +
                                   " bytes, more than the 22528-byte calibration block: kept the 9 lines the "
                                   "camera model reads";
        // Checks both directions: the notice must appear for the trimmed project and must be
        // absent for the one that fits.
        EXPECT_EQ(run.err.find(notice) != std::string::npos, c.trimmed) << run.err;
    }
}

} // namespace
