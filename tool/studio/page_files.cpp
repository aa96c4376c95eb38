/*
 * Builds the page on the first call by replacing two exact lines of the built-in index.html with
 * the style sheet and script they name; later calls return the same string.
 */
#include "page_files.h"

#include "page_sources.h"

#include <stdexcept>

namespace studio {

namespace {

void put_in_place(std::string& page, std::string_view line, const std::string& content)
{
    const auto at = page.find(line);
    if (at == std::string::npos) {
        // A link or script tag reworded in index.html ends here, on the first studio_page call.
        throw std::logic_error("index.html does not name " + std::string(line));
    }
    page.replace(at, line.size(), content);
}

std::string assembled_page()
{
    std::string page(page_sources::index_html);
    put_in_place(page, R"(<link rel="stylesheet" href="studio.css">)",
                 "<style>\n" + std::string(page_sources::studio_css) + "</style>");
    put_in_place(page, R"(<script src="studio.js"></script>)",
                 "<script>\n" + std::string(page_sources::studio_js) + "</script>");
    return page;
}

} // namespace

const std::string& studio_page()
{
    static const std::string page = assembled_page();
    return page;
}

} // namespace studio
