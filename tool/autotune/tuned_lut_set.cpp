#include "tuned_lut_set.h"

#include "autotune_search/autotune_error.h"
#include "lut_file/lut_file.h"

#include <cstring>
#include <unistd.h>

namespace autotune {

namespace {

[[noreturn]] void write_failed(const avs::write_failure& failure)
{
    const char* what = failure.step == avs::write_step::create   ? "cannot create LUT file"
                       : failure.step == avs::write_step::rename ? "cannot rename LUT file into place as"
                                                                 : "cannot write LUT file";
    throw autotune_error(std::string(what) + " '" + failure.file + "': " + std::strerror(failure.error),
                         status_write_failed);
}

} // namespace

written_set write_tuned_set(const std::string& prefix, const std::vector<lut_words>& luts, unsigned long generations)
{
    avs::staged_lut_files files(prefix, avs::temporary_name::tagged("part" + std::to_string(::getpid())));
    written_set written{prefix, {}, generations};
    for (std::size_t camera = 0; camera < luts.size(); ++camera) {
        const lut_words& lut = luts[camera];
        if (auto failure = files.stage(static_cast<int>(camera), lut.data(), lut.size() * sizeof(lut.front()))) {
            write_failed(*failure);
        }
        written.files.push_back(avs::lut_file_name(prefix, static_cast<int>(camera)));
    }
    if (auto failure = files.commit()) {
        write_failed(*failure);
    }
    return written;
}

} // namespace autotune
