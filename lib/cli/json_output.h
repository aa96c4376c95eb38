// Machine-readable output: with --json, standard output carries exactly one
// JSON document, the result on success and this error object on failure, so
// that a script can always parse what it gets.
#pragma once

#include "cli/command_line.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace avs {

// {"message": message, "status": status}
nlohmann::json error_document(int status, std::string_view message);

// Whether the arguments ask for JSON output, for failures found before (or
// while) the options are read.
bool asks_for_json(std::span<const std::string> arguments);

// Prints the usage error as report_usage_error does on err and, when the
// arguments ask for JSON, the error object on out; returns status_usage.
int report_usage_error(const std::string& program, const usage_error& error, std::span<const std::string> arguments,
                       std::ostream& out, std::ostream& err);

// Prints "PROGRAM: MESSAGE" on err and, when json, the error object with
// status on out.
void report_failure(const std::string& program, int status, std::string_view message, bool json, std::ostream& out,
                    std::ostream& err);

} // namespace avs
