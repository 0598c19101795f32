#include "kova-backend/linux/columns.h"

#include "kova/log.h"

#include <algorithm>

namespace {

constexpr size_t npos = std::string_view::npos;

enum class EmptyColumns { count, skip };

std::optional<std::string_view> find_column(std::string_view line, int column, std::string_view separators,
                                            EmptyColumns empty)
{
    if (line.find_first_of(separators) == npos)
        return std::nullopt;

    for (int seen = 0;;) {
        const size_t end = line.find_first_of(separators);
        std::string_view text = slice(line, 0, end);
        if ((!text.empty() || empty == EmptyColumns::count) && ++seen == column) {
            if (text.ends_with('\n'))
                text.remove_suffix(1);
            return text;
        }
        if (end == npos)
            return std::nullopt;
        line = slice(line, end + 1);
    }
}

} // namespace

int backend_split(char* text, std::string_view separators)
{
    int replaced = 0;
    for (; text && *text; ++text) {
        if (separators.find(*text) != npos) {
            *text = '\0';
            ++replaced;
        }
    }
    return replaced;
}

std::optional<std::string_view> parse_file(std::string_view line, int column, std::string_view separators)
{
    return find_column(line, column, separators, EmptyColumns::count);
}

std::optional<std::string_view> kova_parse(std::string_view line, int column, std::string_view separators)
{
    return find_column(line, column, separators, EmptyColumns::skip);
}

KOVA_status_t get_field(std::string_view text, char delimiter, std::span<char> destination)
{
    std::ranges::fill(destination, '\0');
    if (text.starts_with(delimiter))
        return KOVA_STATUS_FAILURE;

    const std::string_view field = slice(text, 0, text.find(delimiter));
    if (field.size() > destination.size())
        LOG_PLAIN(log_error, "dest len is smaller %d %d", static_cast<int>(destination.size()),
                  static_cast<int>(field.size()));
    std::ranges::copy(slice(field, 0, destination.size()), destination.begin());
    return KOVA_STATUS_SUCCESS;
}

int word_count(std::string_view text, std::string_view separator)
{
    if (separator.empty())
        return 0;
    int count = 0;
    for (size_t at = text.find(separator); at != npos; at = text.find(separator, at + separator.size()))
        ++count;
    return count;
}

KOVA_status_t KOVA_convert_mac_addr(const char* mac, char delimiter, std::span<char> buffer, char replacement)
{
    if (!mac || buffer.empty())
        return KOVA_STATUS_FAILURE;
    LOG_DEBUG("mac = %s", mac);
    copy_text(buffer, mac);
    std::replace(buffer.data(), buffer.data() + strlen(buffer.data()), delimiter, replacement);
    LOG_DEBUG("converted mac = %s", buffer.data());
    return KOVA_STATUS_SUCCESS;
}
