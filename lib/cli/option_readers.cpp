/*
 * Each option is a callback handed to add_valued: it turns the value's text into the target, or
 * returns the message that refuses it. Values from a fixed set or range go through add_read, which
 * pairs a reader with the wording of what is expected, while file names and patterns build their
 * own messages. Targets are captured by reference, so the caller's variables must outlive the
 * parsing of the command line. A target is assigned only once its value is accepted, so a default
 * set by the caller stays when the option is absent.
 */
#include "cli/option_readers.h"

#include "cli/camera_pattern.h"
#include "cli/option_values.h"
#include "rig/calibration_rig.h"

#include <CLI/CLI.hpp>

namespace avs {

namespace {

// NAME VALUE read by read; a value it cannot take is refused as "NAME must
// be EXPECTED, got 'VALUE'".
template <class Value, class Target>
CLI::Option* add_read(CLI::App& command, const std::string& name, const std::string& value_name,
                      const std::string& description, Target& target,
                      std::function<std::optional<Value>(std::string_view)> read, const std::string& expected)
{
    // The name, the reader and the wording are copied into the callback, since they may be
    // temporaries of the calling function; only target refers back to the caller.
    return add_valued(command, name, value_name, description,
                      [name, &target, read, expected](const std::string& value) -> std::optional<std::string> {
                          const auto read_value = read(value);
                          if (!read_value) {
                              return name + " must be " + expected + ", got " + avs::quoted(value);
                          }
                          // Target may be Value itself or std::optional<Value>; this assignment
                          // works for both, which lets one template serve defaulted and optional
                          // targets.
                          target = *read_value;
                          return std::nullopt;
                      });
}

} // namespace

CLI::Option* add_calibration_type(CLI::App& command, std::optional<ot_avs_type>& target,
                                  const std::string& description)
{
    // Value is spelled out because it cannot be deduced from a function pointer or lambda passed
    // as a std::function. "--type foo" is refused with "--type must be avsp, ptgui or hugin, got
    // 'foo'".
    return add_read<ot_avs_type>(command, "--type", "avsp|ptgui|hugin", description, target, parse_calibration_type,
                                 "avsp, ptgui or hugin");
}

// Holds the option's name and wording once for both add_accuracy overloads, which differ only in
// whether an absent option can be told from a given one.
template <class Target>
CLI::Option* add_accuracy_to(CLI::App& command, Target& target, const std::string& description)
{
    return add_read<ot_avs_lut_accuracy>(command, "--accuracy", "high|low", description, target, parse_accuracy,
                                         "high or low");
}

CLI::Option* add_accuracy(CLI::App& command, ot_avs_lut_accuracy& target, const std::string& description)
{
    return add_accuracy_to(command, target, description);
}

CLI::Option* add_accuracy(CLI::App& command, std::optional<ot_avs_lut_accuracy>& target,
                          const std::string& description)
{
    return add_accuracy_to(command, target, description);
}

template <class Target>
CLI::Option* add_stitch_distance_to(CLI::App& command, Target& target, const std::string& description)
{
    // Syntax and range are judged together, so "12abc" and a number out of range get the same
    // message. The limits in that message are plain text: they must be kept in step with
    // valid_stitch_distance, which decides.
    const auto read = [](std::string_view text) -> std::optional<float> {
        const auto distance = parse_number<float>(text);
        if (!distance || !valid_stitch_distance(*distance)) {
            return std::nullopt;
        }
        return distance;
    };
    return add_read<float>(command, "--distance", "D", description, target, read, "a number from 0.5 to 10000");
}

CLI::Option* add_stitch_distance(CLI::App& command, float& target, const std::string& description)
{
    return add_stitch_distance_to(command, target, description);
}

CLI::Option* add_stitch_distance(CLI::App& command, std::optional<float>& target, const std::string& description)
{
    return add_stitch_distance_to(command, target, description);
}

CLI::Option* add_threads(CLI::App& command, unsigned& target)
{
    // A 0 is stored as 0, not turned into a processor count here, so the user of target has to
    // handle it. The upper bound in the message comes from max_threads, giving "0 (all processors)
    // to 256".
    return add_read<unsigned>(command, "--threads", "N",
                              "worker threads, 0 (default) for one per processor; the results do not depend on it",
                              target, [](std::string_view text) { return parse_thread_count(text, 0); },
                              "0 (all processors) to " + std::to_string(max_threads));
}

CLI::Option* add_camera_pattern(CLI::App& command, const std::string& name, std::string& target,
                                const std::string& description)
{
    return add_valued(command, name, "PATTERN", description,
                      [name, &target](const std::string& value) -> std::optional<std::string> {
                          // The check returns its own explanation, so the message is the option's
                          // name followed by that text instead of add_read's fixed wording.
                          if (auto problem = camera_pattern_problem(value)) {
                              return name + ": " + *problem;
                          }
                          target = value;
                          return std::nullopt;
                      });
}

CLI::Option* add_file_name(CLI::App& command, const std::string& name, std::string& target,
                           const std::string& description)
{
    return add_valued(command, name, "FILE", description,
                      [name, &target](const std::string& value) -> std::optional<std::string> {
                          // Only emptiness is refused; whether the file exists or can be opened is
                          // left to the code that uses the name.
                          if (value.empty()) {
                              return "option " + name + " needs a non-empty value";
                          }
                          target = value;
                          return std::nullopt;
                      });
}

} // namespace avs
