/*
 * Turns the captured pictures of a rig into the contrast-normalised band images that seams are
 * scored on. Pictures are read one after another and checked against the calibration's size, then
 * converted to luminance and split into bands on several threads. Camera order is kept throughout,
 * so an index means the same camera at each stage.
 */
#include "camera_bands.h"

#include "autotune_error.h"
#include "image_io.h"
#include "parallel_for.h"
#include "preview_error.h"
#include "preview_options.h"

namespace autotune {

// The weights add up to 1, so grey stays unchanged: 100, 100, 100 gives 100, and the result spans
// 0 to 255.
plane luminance(const avs_preview::rgb_image& image)
{
    plane result(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            result.at(x, y) = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    }
    return result;
}

std::vector<avs_preview::rgb_image> read_camera_images(const std::string& pattern, unsigned cameras, int width,
                                                       int height)
{
    std::vector<avs_preview::rgb_image> images;
    for (unsigned camera = 0; camera < cameras; ++camera) {
        const std::string name = avs_preview::camera_file_name(pattern, static_cast<int>(camera));
        try {
            // A reading error is rethrown with the camera number in front, as the autotune_error
            // callers expect.
            images.push_back(avs_preview::read_image(name));
        } catch (const avs_preview::preview_error& failure) {
            throw autotune_error(std::string("camera ") + std::to_string(camera) + ": " + failure.what());
        }
        const avs_preview::rgb_image& image = images.back();
        if (image.width != width || image.height != height) {
            throw autotune_error("camera image " + name + " is " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + " pixels, the calibration's cameras are " +
                                 std::to_string(width) + "x" + std::to_string(height));
        }
    }
    return images;
}

std::vector<std::vector<plane>> camera_band_images(const std::vector<avs_preview::rgb_image>& images,
                                                   const std::vector<band>& bands, int margin, unsigned threads)
{
    // Sized before the threads start, so each writes only to its own cameras' entries and no lock
    // is needed.
    std::vector<std::vector<plane>> result(images.size());
    avs_preview::parallel_for(images.size(), threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t camera = first; camera < last; ++camera) {
            result[camera] = band_pass_set(luminance(images[camera]), bands);
            // Runs per band, so each band is scaled by its own contrast and a weak band counts
            // beside a strong one.
            for (plane& image : result[camera]) {
                normalise_contrast(image, margin);
            }
        }
    });
    return result;
}

} // namespace autotune
