/*
 * Stages byte buffers under temporary names and renames them on commit, turning each write_failure
 * into an input_error; write_file_whole is a set of one.
 */
#include "image/output_files.h"

#include "input_error/input_error.h"

#include <cstring>
#include <unistd.h>

namespace avs {

namespace {

input_error failed(const write_failure& failure, const std::string& path)
{
    const char* what = failure.step == write_step::create ? "cannot create " : "cannot write ";
    return input_error(what + path + ": " + std::strerror(failure.error));
}

} // namespace

void staged_output_files::stage(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The process number is part of the tag: process 41 uses "part41".
    files_.emplace_back(path, temporary_name::tagged("part" + std::to_string(::getpid())));
    if (const auto failure = files_.back().write(bytes.data(), bytes.size())) {
        // Drops the failed file, so that a later commit cannot rename it into place.
        files_.pop_back();
        throw failed(*failure, path);
    }
}

void staged_output_files::commit()
{
    // Renames in staging order and stops at the first failure.
    for (staged_file& file : files_) {
        if (const auto failure = file.commit()) {
            throw failed(*failure, file.final_name());
        }
    }
}

void write_file_whole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    staged_output_files files;
    files.stage(path, bytes);
    files.commit();
}

} // namespace avs
