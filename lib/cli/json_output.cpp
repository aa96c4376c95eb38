/*
 * Reports failures as text on the error stream and, when JSON is asked for, also as one line
 * holding a JSON object on the output stream.
 */
#include "cli/json_output.h"

#include <algorithm>
#include <ostream>

namespace avs {

nlohmann::json error_document(int status, std::string_view message)
{
    return {{"status", status}, {"message", message}};
}

bool asks_for_json(std::span<const std::string> arguments)
{
    // Searches the raw arguments because a usage error can stop the parser before it reaches the
    // option.
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

int report_usage_error(const std::string& program, const usage_error& error, std::span<const std::string> arguments,
                       std::ostream& out, std::ostream& err)
{
    if (asks_for_json(arguments)) {
        out << error_document(status_usage, error.message).dump() << std::endl;
    }
    // The plain overload still prints the message and supplies the exit status, with or without
    // JSON.
    return report_usage_error(program, error, err);
}

void report_failure(const std::string& program, int status, std::string_view message, bool json, std::ostream& out,
                    std::ostream& err)
{
    err << program << ": " << message << std::endl;
    if (json) {
        out << error_document(status, message).dump() << std::endl;
    }
}

} // namespace avs
