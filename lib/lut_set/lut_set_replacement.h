// A LUT set written as one: the LUT files and their manifest, each first
// written in full beside its final name (".NAME.partPID.XXXXXX") and flushed
// to disk; then, with the stopping signals held back, the previous files are
// kept under a second name (hard links, ".NAME.keepPID"), the manifest and
// then the LUT files are renamed into place, and the kept files are removed.
//
// A rename that fails puts every file back as it was (the kept ones renamed
// back, new ones removed) and says so. SIGINT, SIGTERM and SIGHUP remove the
// temporaries written so far (one being written is finished first, so that
// its name is known) and wait for the renames otherwise, so they never leave
// a mix. Only a SIGKILL (or a power loss) between two renames
// can: the manifest, renamed first, then names LUT files that differ from
// those on disk, which whoever reads the set sees. Leftovers of a run that
// died (PIDs no longer running, or this process's own) are swept at the start.
#pragma once

#include "lut_set/lut_set_manifest.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace avs {

struct lut_set_member {
    unsigned camera;
    std::span<const std::uint8_t> lut; // 4194304 bytes
};

struct set_replacement_failure {
    std::string message; // names the file, the step and the cause, and what was put back
};

// Replaces the set's files under prefix: the manifest and the given LUTs.
// Nothing of the previous set is lost on failure.
std::optional<set_replacement_failure> replace_lut_set(const std::string& prefix,
                                                       const std::vector<lut_set_member>& luts,
                                                       const lut_set_manifest& manifest);

// Removes what runs that died left under prefix: temporaries and kept files of
// the LUT files and the manifest whose process is not running any more (or is
// this one). The names removed.
std::vector<std::string> sweep_lut_set_leftovers(const std::string& prefix);

} // namespace avs
