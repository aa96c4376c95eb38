// Command-line words of the platform control program and their strict conversion to numbers.
#ifndef AVS_PLATFORMCTL_ARGS_H
#define AVS_PLATFORMCTL_ARGS_H

#include "cli/command_line.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platformctl {

// A bad command line, thrown by the conversions: the message names the offending word.
using avs::usage_error;

uint32_t parse_u32(const std::string& text, const std::string& what);
int32_t parse_i32(const std::string& text, const std::string& what);
uint64_t parse_u64(const std::string& text, const std::string& what); // decimal, or hexadecimal with 0x
int32_t parse_group(const std::string& text);
// A pipe that a group's record can hold: 0 to 5.
uint32_t parse_pipe(const std::string& text);
// Three comma-separated signed values: yaw, pitch, roll.
void parse_rotation(const std::string& text, const std::string& what, int32_t out[3]);

// A reader of one word for the command line: read converts it (throwing
// usage_error when it cannot).
avs::value_taker reading(std::function<void(const std::string&)> read);

std::string hex(uint64_t value);

} // namespace platformctl

#endif
