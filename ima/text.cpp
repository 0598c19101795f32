// Comparing, cutting and converting the model's texts. Nothing here depends on the client's locale.
#include "ima/text.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ima {
namespace {

constexpr size_t ipv4_bytes = 4;
constexpr size_t digits_per_byte = 2;

char lower_case(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

uint32_t leading_number(std::string_view text, int base)
{
    uint32_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number, base);
    return number;
}

} // namespace

Text::Text(std::string_view text)
{
    std::copy_n(text.begin(), std::min(text.size(), size - 1), chars_);
}

Text::operator std::string_view() const
{
    return {chars_, strnlen(chars_, size - 1)};
}

bool Text::is_caseless(std::string_view other) const
{
    return std::ranges::equal(std::string_view(*this), other, {}, lower_case, lower_case);
}

bool Text::contains(std::string_view part) const
{
    return std::string_view(*this).find(part) != std::string_view::npos;
}

uint32_t Text::number(int base) const
{
    return leading_number(*this, base);
}

Text Text::field(char separator, size_t index) const
{
    std::string_view rest = *this;
    for (; index > 0; --index) {
        const size_t end = rest.find(separator);
        if (end == std::string_view::npos)
            return {};
        rest.remove_prefix(end + 1);
    }
    return std::string_view(rest.data(), std::min(rest.find(separator), rest.size()));
}

Text formatted(const char* format, ...)
{
    Text text;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text.buffer().data(), Text::size, format, arguments);
    va_end(arguments);
    return text;
}

IMA_STATUS Covert_Hex_To_Bin(std::span<IMA_BYTE> bytes, std::string_view text)
{
    if (!bytes.data() || !text.data())
        return IMA_STATUS_ERROR;
    for (size_t i = 0; i < std::min(bytes.size(), text.size() / digits_per_byte); ++i)
        bytes[i] = static_cast<IMA_BYTE>(leading_number({&text[i * digits_per_byte], digits_per_byte}, 16));
    return IMA_STATUS_SUCCESS;
}

IMA_IP_ADDRESS ipv4_address(const Text& text)
{
    IMA_IP_ADDRESS address{.ipv4Address = IMA_TRUE};
    for (size_t i = 0; i < ipv4_bytes; ++i)
        address.ipAddress[i] = static_cast<IMA_BYTE>(text.field('.', i).number());
    return address;
}

IMA_IP_ADDRESS ip_address(const Text& text)
{
    if (!text.contains(":"))
        return ipv4_address(text);

    IMA_IP_ADDRESS address{.ipv4Address = IMA_FALSE};
    for (size_t group = 0; group < ipv6_groups; ++group)
        Covert_Hex_To_Bin({&address.ipAddress[group * ipv6_group_bytes], ipv6_group_bytes}, text.field(':', group));
    return address;
}

Text ipv4_text(const IMA_IP_ADDRESS& address)
{
    const auto& bytes = address.ipAddress;
    return formatted("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

Text IMA_copy_ipv6_addr(const IMA_IP_ADDRESS& address)
{
    Text text;
    for (size_t i = 0; i < sizeof address.ipAddress; i += ipv6_group_bytes)
        text =
            formatted("%s%s%02x%02x", text.c_str(), i > 0 ? ":" : "", address.ipAddress[i], address.ipAddress[i + 1]);
    return text;
}

Text address_text(const IMA_IP_ADDRESS& address)
{
    return address.ipv4Address ? ipv4_text(address) : IMA_copy_ipv6_addr(address);
}

} // namespace ima
