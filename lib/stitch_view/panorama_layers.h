// The panorama of render_panorama kept camera by camera, so that a change to
// one camera's LUT redraws that camera alone: the grid position of every
// output pixel is found once per view, each camera's layer holds the weight
// and colour it gives the pixels it sees, and the picture blends the layers
// in camera order exactly as render_panorama blends the cameras (the same
// picture, pixel for pixel).
//
// Two views of the same layers help when tuning by eye: the camera
// boundaries (where each camera's view ends, drawn in its colour over the
// picture) and the seam difference: where cameras overlap, how far apart
// their detail is (each camera's mean luminance over the 3 x 3 pixels around
// less its mean over 9 x 9, so that gain, white balance and vignetting, which
// change slowly, hardly show, while a misplaced edge does), from black for
// none through red and yellow to white for 48 levels or more; elsewhere the
// picture, darkened.
#pragma once

#include "image/image.h"
#include "lut_file/camera_lut.h"
#include "stitch_view/cube_grid.h"
#include "stitch_view/panorama_view.h"
#include "stitch_view/renderer.h"

#include <cstdint>
#include <vector>

namespace avs {

struct layer_overlays {
    bool boundaries = false;
    bool difference = false;
};

class panorama_layers {
public:
    // A rig of cameras cameras, every layer empty until updated; the camera
    // images are read in the pixel-centre convention of the rig's model.
    panorama_layers(const panorama_view& view, ot_avs_lut_accuracy accuracy, pixel_centres centres, unsigned cameras,
                    unsigned threads = 0);

    const panorama_view& view() const { return view_; }
    unsigned cameras() const { return static_cast<unsigned>(layers_.size()); }

    // Camera's layer from its LUT and its image. Throws input_error for a
    // camera outside the rig.
    void update(unsigned camera, const camera_lut& lut, const rgb_image& image);

    // The blended picture, with the overlays asked for.
    rgb_image picture(const layer_overlays& overlays = {}) const;

private:
    // What one camera gives one pixel: render_panorama's interpolated weight
    // and the camera image's colour there.
    struct contribution {
        std::uint32_t pixel;
        colour value;
        double weight;
    };

    std::vector<float> detail(unsigned camera) const;
    void draw_difference(rgb_image& picture) const;
    void draw_boundaries(rgb_image& picture) const;

    panorama_view view_;
    pixel_centres centres_;
    unsigned threads_;
    std::vector<lut_cell> cells_; // per pixel; corner no_cell where the view shows nothing
    std::vector<std::vector<contribution>> layers_; // per camera, in pixel order
};

} // namespace avs
