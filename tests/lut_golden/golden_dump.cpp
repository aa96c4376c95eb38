// Prints the pinned values that the golden test compares against, as C++
// initialisers:
//   lut_golden_dump words PREFIX FILE   requests whose name starts with PREFIX
//   lut_golden_dump masks FILE          the mask cases, by the literal masks
// Pinned values are printed once, from the evaluation that is to be kept, and
// committed; the test never writes them.
#include "golden_requests.h"
#include "literal_masks.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int dump_words(const std::string& prefix, std::FILE* out)
{
    for (const golden::request_case& request : golden::request_cases()) {
        if (std::string(request.name).rfind(prefix, 0) != 0) {
            continue;
        }
        const golden::generation g = golden::generate(request, AVS_EXAMPLES_DIR);
        if (g.result != 0) {
            std::fprintf(stderr, "request %s failed with %d\n", request.name, g.result);
            return 1;
        }
        for (int camera = 0; camera < golden::CAMERAS; ++camera) {
            const std::vector<unsigned char>& lut = g.luts[camera];
            std::fprintf(out, "{\"%s\", %d, 0x%016" PRIx64 "ull, {", request.name, camera,
                         golden::digest(lut.data(), lut.size()));
            int column = 0;
            for (const golden::sample& s : golden::sample_positions(camera)) {
                std::fprintf(out, "%s0x%016" PRIx64 "ull,", column % 4 == 0 ? "\n    " : " ", golden::word_at(lut, s));
                ++column;
            }
            std::fprintf(out, "\n}},\n");
        }
    }
    return 0;
}

int dump_masks(std::FILE* out)
{
    for (const golden::mask_case& each : golden::mask_cases()) {
        const golden::literal_mask mask = golden::literal_shape(each.shape, golden::WIDTH, golden::HEIGHT);
        const auto* bytes = reinterpret_cast<const unsigned char*>(mask.values.data());
        std::fprintf(out, "{\"%s\", %.1f, 0x%016" PRIx64 "ull},\n", each.name, mask.maximum,
                     golden::digest(bytes, mask.values.size() * sizeof(uint16_t)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool words = argc == 4 && std::strcmp(argv[1], "words") == 0;
    const bool masks = argc == 3 && std::strcmp(argv[1], "masks") == 0;
    if (!words && !masks) {
        std::fprintf(stderr, "usage: lut_golden_dump words PREFIX FILE | masks FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const int status = words ? dump_words(argv[2], out) : dump_masks(out);
    if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return status;
}
