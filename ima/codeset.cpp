// The UTF-8 decoder and encoder.
#include "ima/codeset.h"

#include "ima/block.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cwchar>

namespace ima {
namespace {

// The sequences of one to four bytes, in that order.
struct Form {
    // The lead ranges leave gaps on purpose: 0x80 to 0xC1 and anything above 0xF4 match no row and
    // so cannot begin a sequence.
    uint8_t first_lead;
    uint8_t last_lead;
    uint8_t lead_mark;
    uint32_t least; // a smaller value has a shorter form
};
constexpr Form forms[] = {
    {0x00, 0x7F, 0x00, 0},
    {0xC2, 0xDF, 0xC0, 0x80},
    {0xE0, 0xEF, 0xE0, 0x800},
    {0xF0, 0xF4, 0xF0, 0x10000},
};
constexpr size_t longest_sequence = std::size(forms);

constexpr uint8_t continuation_mark = 0x80;
constexpr int continuation_bits = 6;
// 0x3F, the low six bits of a continuation byte, which carry its share of the value.
constexpr uint8_t continuation_mask = (1 << continuation_bits) - 1;
constexpr uint32_t last_code_point = 0x10FFFF;

// The length of the sequence at `position`, or 0 when it is invalid. Surrogates, and the few values above the last
// code point that a valid lead byte can reach, are let through.
int Iscsi_CodeSetOldGetUtf8(const char* position, const char* end, IMA_WCHAR* code_point)
{
    assert(position && position < end);
    const auto lead = static_cast<uint8_t>(*position);
    const Form* const form =
        std::ranges::find_if(forms, [&](const Form& f) { return lead >= f.first_lead && lead <= f.last_lead; });
    // The row's index plus one is the length. Without a matching row this comes to 5, which the
    // next test discards.
    const int length = static_cast<int>(form - forms) + 1;
    if (form == std::end(forms) || length > end - position)
        return 0;

    // The bytes E2 82 AC start as 0xE2 - 0xE0 = 2, become 0x82 with the second byte and 0x20AC
    // with the third.
    uint32_t value = lead - form->lead_mark;
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(position[i]);
        // The top two bits must be 10. This also catches a NUL or a new lead byte in the middle of
        // a sequence.
        if ((byte & ~continuation_mask) != continuation_mark)
            return 0;
        value = value << continuation_bits | (byte & continuation_mask);
    }
    // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 of its row.
    if (value < form->least)
        return 0;
    if (code_point)
        *code_point = static_cast<IMA_WCHAR>(value);
    return length;
}

// -1 for an invalid text.
int Iscsi_CodeSet_LengthInCodePoints(const char* text)
{
    // An empty text has the length 0, which is valid.
    const char* const end = text + strlen(text);
    int count = 0;
    for (; text < end; ++count) {
        const int length = Iscsi_CodeSetOldGetUtf8(text, end, nullptr);
        if (length == 0)
            return -1;
        text += length;
    }
    return count;
}

// Null for an invalid text, and without memory.
Block<IMA_WCHAR[]> Iscsi_CodeSet_UTF8ToUTF32(const char* text)
{
    const int count = Iscsi_CodeSet_LengthInCodePoints(text);
    if (count < 0)
        return nullptr;

    // One element more than the text needs, for the terminator. No code here writes it, so it has
    // to come zeroed from the allocation.
    Block<IMA_WCHAR[]> wide = allocate_array<IMA_WCHAR>(count + 1);
    const char* const end = text + strlen(text);
    // The count above has already validated the whole text, so no step here returns 0 and stalls.
    for (int i = 0; wide && i < count; ++i)
        text += Iscsi_CodeSetOldGetUtf8(text, end, &wide[i]);
    return wide;
}

// Returns the place after the sequence.
char* encode(uint32_t value, char* place)
{
    // Searches from the longest form down and stops at the first row at the latest, whose least
    // value is 0. For 0x20AC, following ends as 2 and the bytes are E2, 82 and AC.
    size_t following = longest_sequence - 1;
    while (value < forms[following].least)
        --following;

    *place++ = static_cast<char>(forms[following].lead_mark | value >> following * continuation_bits);
    while (following-- > 0)
        *place++ = static_cast<char>(continuation_mark | (value >> following * continuation_bits & continuation_mask));
    return place;
}

// Null for a value above the last code point, and without memory.
Block<char[]> Iscsi_CodeSet_UTF32ToUTF8(const IMA_WCHAR* wide)
{
    // Four bytes for each character is the worst case, so encode needs no bounds of its own.
    Block<char[]> text = allocate_array<char>(longest_sequence * wcslen(wide) + 1);
    for (char* place = text.get(); place && *wide; ++wide) {
        // As an unsigned number a negative wide character is far above the last code point, and is
        // refused with the others.
        const auto value = std::bit_cast<uint32_t>(*wide);
        if (value > last_code_point)
            return nullptr;
        place = encode(value, place);
    }
    return text;
}

IMA_STATUS conversion_failed(const char* function, unsigned line)
{
    printf("%s:%u: imaStatus:0x%x\n", function, line, IMA_ERROR_UNEXPECTED_OS_ERROR);
    return IMA_ERROR_UNEXPECTED_OS_ERROR;
}

} // namespace

IMA_STATUS Sample_Iscsi_ToWide(std::span<IMA_WCHAR> dest, const char* src)
{
    assert(dest.data() && src);
    // The -1 of an invalid text turns into the largest size_t and fails here too. Equality fails
    // because the terminator needs a place: 8 elements take at most 7 characters.
    if (static_cast<size_t>(Iscsi_CodeSet_LengthInCodePoints(src)) >= dest.size())
        return conversion_failed(__func__, __LINE__);
    const Block<IMA_WCHAR[]> wide = Iscsi_CodeSet_UTF8ToUTF32(src);
    if (!wide)
        return conversion_failed(__func__, __LINE__);
    // Room for the terminator is assured by the test above, and wcsncpy fills the rest of the
    // destination with zeros.
    wcsncpy(dest.data(), wide.get(), dest.size());
    return IMA_STATUS_SUCCESS;
}

IMA_STATUS Sample_Iscsi_ToUtf8(std::span<char> dest, const IMA_WCHAR* src)
{
    assert(dest.data() && src);
    const Block<char[]> text = Iscsi_CodeSet_UTF32ToUTF8(src);
    // Measured in bytes, not characters, and again with one left for the NUL.
    if (!text || strlen(text.get()) >= dest.size())
        return conversion_failed(__func__, __LINE__);
    strncpy(dest.data(), text.get(), dest.size());
    return IMA_STATUS_SUCCESS;
}

IMA_STATUS Iscsi_Mbsnrtowcs(std::span<IMA_WCHAR> dest, const char* src, size_t nms)
{
    if (dest.empty() || !src)
        return IMA_ERROR_UNEXPECTED_OS_ERROR;

    mbstate_t state{};
    // Converts by the current locale, not by the UTF-8 decoder above. It reads at most nms bytes
    // and stops one element short of the end, so a longer name is cut without an error.
    const size_t count = mbsnrtowcs(dest.data(), &src, nms, dest.size() - 1, &state);
    if (count == static_cast<size_t>(-1)) {
        puts("Converting name to wide string failed.");
        return IMA_ERROR_UNEXPECTED_OS_ERROR;
    }
    // The conversion stores no terminator when it stops at a limit; the element held back above
    // makes this index valid.
    dest[count] = 0;
    return IMA_STATUS_SUCCESS;
}

} // namespace ima
