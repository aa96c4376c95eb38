// The page as the studio serves it: one document, its style sheet and its
// script in place of the lines of index.html that name them, so that the
// page needs no second request (each would need the access token) and
// nothing from outside.
#pragma once

#include <string>

namespace studio {

const std::string& studio_page();

} // namespace studio
