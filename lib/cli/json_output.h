// Machine-readable output: with --json, standard output carries exactly one
// JSON document, the result on success and this error object on failure, so
// that a script can always parse what it gets.
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace avs {

// {"message": message, "status": status}
nlohmann::json error_document(int status, std::string_view message);

// Whether the arguments ask for JSON output, for failures found before (or
// while) the options are read.
bool asks_for_json(std::span<const std::string> arguments);

} // namespace avs
