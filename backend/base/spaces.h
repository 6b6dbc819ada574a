// White space around names and cells, as people type and spreadsheets write
// it: ASCII spaces, tabs and line breaks, and the wide spaces of Unicode (the
// no-break space above all) in UTF-8.
#pragma once

#include <string_view>

namespace pelmora::text {

std::string_view trim_space(std::string_view s);

}  // namespace pelmora::text
