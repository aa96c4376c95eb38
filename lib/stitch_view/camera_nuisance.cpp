/*
 * Degrades a camera image in place, pixel by pixel: channel gain times a radial shade, plus
 * optional Gaussian noise. The noise is drawn in row order from one generator per call, seeded
 * from the nuisance seed and the camera number, so cameras can be processed in any order.
 */
#include "stitch_view/camera_nuisance.h"

#include <cmath>
#include <numbers>
#include <random>

namespace avs {
namespace {

// Standard normal values from the raw output of a Mersenne twister (whose
// sequence is fixed by the C++ standard), by the Box-Muller transform.
class gaussian_source {
public:
    explicit gaussian_source(std::uint32_t seed) : engine_(seed) {}

    double next()
    {
        // Each transform yields two independent values; the second is kept for the following call.
        if (has_spare_) {
            has_spare_ = false;
            return spare_;
        }
        // Adding 1 keeps u1 in (0, 1], so the logarithm stays finite.
        const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
        const double u2 = static_cast<double>(engine_()) / 4294967296.0;
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spare_ = radius * std::sin(2.0 * std::numbers::pi * u2);
        has_spare_ = true;
        return radius * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937 engine_;
    double spare_ = 0.0;
    bool has_spare_ = false;
};

} // namespace

void apply_nuisance(rgb_image& image, const camera_nuisance& nuisance, unsigned camera)
{
    gaussian_source noise(nuisance.seed * 2654435761u + camera);
    const double centre_x = image.width / 2.0;
    const double centre_y = image.height / 2.0;
    const double half_diagonal_squared = centre_x * centre_x + centre_y * centre_y;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* pixel = image.pixel(x, y);
            // Skipped pixels draw no noise, so the values later pixels get depend on which ones
            // are black.
            if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
                continue;
            }
            // Distances are taken from pixel centres: for a width of 4, dx runs from -1.5 to 1.5.
            const double dx = x + 0.5 - centre_x;
            const double dy = y + 0.5 - centre_y;
            const double shade = 1.0 - nuisance.vignetting * (dx * dx + dy * dy) / half_diagonal_squared;
            colour value;
            for (int c = 0; c < 3; ++c) {
                // With noise at 0 the generator is not advanced.
                value[c] = static_cast<float>(pixel[c] * nuisance.gain[c] * shade +
                                              (nuisance.noise > 0.0 ? nuisance.noise * noise.next() : 0.0));
            }
            image.set(x, y, value);
        }
    }
}

} // namespace avs
