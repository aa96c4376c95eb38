// Files that are not regular files, made in a test's directory at the name a
// program reads: what a hostile or careless user can name as an input.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace offline_inputs {

namespace fs = std::filesystem;

enum class special { fifo, directory, zero_device, null_device, socket };

inline const char* special_name(special kind)
{
    switch (kind) {
    case special::fifo: return "a FIFO";
    case special::directory: return "a directory";
    case special::zero_device:
    case special::null_device: return "a character device";
    case special::socket: return "a socket";
    }
    return "";
}

// Makes path the special file (devices as symbolic links to /dev/zero and
// /dev/null, which the reader follows as a user's link would be followed).
// The socket is kept listening by its descriptor, returned (or -1).
inline int make_special(const fs::path& path, special kind)
{
    fs::remove_all(path);
    switch (kind) {
    case special::fifo: ::mkfifo(path.c_str(), 0644); break;
    case special::directory: fs::create_directory(path); break;
    case special::zero_device: fs::create_symlink("/dev/zero", path); break;
    case special::null_device: fs::create_symlink("/dev/null", path); break;
    case special::socket: {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return descriptor;
    }
    }
    return -1;
}

constexpr special every_special[] = {special::fifo, special::directory, special::zero_device, special::null_device,
                                     special::socket};

// A sparse file of size bytes: it holds nothing, and costs nothing, until read.
inline void make_sparse(const fs::path& path, std::uintmax_t size)
{
    { std::FILE* file = std::fopen(path.c_str(), "wb"); std::fclose(file); }
    fs::resize_file(path, size);
}

} // namespace offline_inputs
