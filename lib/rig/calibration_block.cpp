/*
 * Fills the caller's calibration block from the start of a file and sorts the outcome into four
 * statuses, leaving the caller to decide what each one means.
 */
#include "rig/calibration_block.h"

#include "durable_file/durable_file.h"

namespace avs {

block_read read_calibration_block(const std::string& path, calibration_block& block)
{
    // Cleared first, so no bytes of an earlier calibration remain behind a shorter file.
    block.fill(0);
    const start_read read = read_file_start(path, block.data(), block.size());
    std::optional<std::uint64_t> regular_size;
    if (read.regular) {
        regular_size = read.file_size;
    }
    if (!read.opened) {
        return {block_read_status::cannot_open, read.error, regular_size};
    }
    if (read.read_failed) {
        return {block_read_status::cannot_read, read.error, regular_size};
    }
    return {read.longer ? block_read_status::too_large : block_read_status::ok, 0, regular_size};
}

} // namespace avs
