// The files of the page (tool/studio/page/), built into the program.
#pragma once

#include <string_view>

namespace studio::page_sources {

extern const std::string_view index_html;
extern const std::string_view studio_css;
extern const std::string_view studio_js;

} // namespace studio::page_sources
