// A scene to look through a rig with: an equirectangular picture of the
// whole sphere, a labelled latitude/longitude grid over coloured sectors.
//
// Twelve 30-degree sectors of longitude in distinct hues, brighter towards
// the north and shaded across each sector, so that a camera turned by a
// fraction of a degree changes what it sees everywhere; thin lines every
// 10 degrees, bold ones every 30 and on the equator; each 30-degree crossing
// labelled with its longitude and latitude, and FRONT, RIGHT, BACK, LEFT
// written above the equator at longitude 0, 90, 180 and -90.
#pragma once

#include "image/image.h"

namespace avs {

// width x height pixels (the whole sphere; width = 2 x height is natural).
rgb_image draw_test_pattern(int width, int height);

} // namespace avs
