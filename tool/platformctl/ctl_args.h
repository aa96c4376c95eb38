// Command-line words of the platform control program and their strict conversion to numbers.
#ifndef AVS_PLATFORMCTL_ARGS_H
#define AVS_PLATFORMCTL_ARGS_H

#include "cli/option_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platformctl {

// A bad command line, thrown: the message names the offending word.
using avs::usage_error;

// The words after the command, consumed front to back.
class arg_list {
public:
    explicit arg_list(std::vector<std::string> words) : words_(std::move(words)) {}
    bool empty() const { return next_ >= words_.size(); }
    const std::string& peek() const { return words_.at(next_); }
    // The next word, or a usage error naming what was expected.
    std::string take(const std::string& what);
    // The value that must follow an option.
    std::string take_value(const std::string& option) { return take("a value after " + option); }
    // Fails on words left over.
    void expect_end() const;

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

uint32_t parse_u32(const std::string& text, const std::string& what);
int32_t parse_i32(const std::string& text, const std::string& what);
uint64_t parse_u64(const std::string& text, const std::string& what); // decimal, or hexadecimal with 0x
int32_t parse_group(const std::string& text);
// Three comma-separated signed values: yaw, pitch, roll.
void parse_rotation(const std::string& text, const std::string& what, int32_t out[3]);

std::string hex(uint64_t value);

} // namespace platformctl

#endif
