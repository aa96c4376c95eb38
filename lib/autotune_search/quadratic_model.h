// The lowest point of a quadratic fitted to scored points: a Newton step
// that crosses a long narrow valley in one go, where a simplex creeps along
// it (a small turn and an image shift move an overlap almost alike, so the
// seam score has such a valley).
#pragma once

#include "autotune_search/nelder_mead.h"

#include <optional>
#include <vector>

namespace autotune {

// Fits f(x) = a + g'u + u'Hu/2, u = (x - centre) / scale per axis, to the
// points by least squares, and returns centre + scale * u of its minimum,
// the step u cut to length max_step at most. Curvatures below a hundredth of
// the largest count as that hundredth (the floor of a valley is nearly flat,
// and a fit to noisy values may even bend it down). Nothing when the points
// do not determine the quadratic (too few, or all on a lower-dimensional
// set) or it curves upwards nowhere.
std::optional<point> quadratic_minimum(const std::vector<point>& points, const std::vector<double>& values,
                                       const point& centre, const point& scale, double max_step);

} // namespace autotune
