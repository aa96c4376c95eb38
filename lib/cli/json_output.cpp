#include "cli/json_output.h"

#include <algorithm>

namespace avs {

nlohmann::json error_document(int status, std::string_view message)
{
    return {{"status", status}, {"message", message}};
}

bool asks_for_json(std::span<const std::string> arguments)
{
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

} // namespace avs
