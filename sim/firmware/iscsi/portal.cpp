#include "sim/firmware/iscsi/portal.h"

#include <algorithm>
#include <cctype>

namespace sim {

bool same_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace sim
