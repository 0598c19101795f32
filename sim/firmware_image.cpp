/*
 * Builds an update file from a FirmwareImage and reads back the fields that the simulated firmware
 * looks at. For Korrin the file is one object with a header; for the others it is a header, then a
 * copy of the flash with each region at its offset and a directory in a gap between them.
 * contents() writes a label into a region and label_of() judges it by the same offsets and digest,
 * so they must change together. The file length goes in last, once the size is final.
 */
#include "sim/firmware_image.h"

#include "sim/firmware/pattern.h"

#include <stdexcept>

namespace sim {
namespace {

using namespace std::string_view_literals;

constexpr uint8_t erased = 0xFF;
constexpr size_t version_width = 32;

namespace file_header {
constexpr auto signature = "Vantorquellis Corp"sv;
constexpr size_t file_length = 56, image_count = 68, build = 72, asic_support = 96;
constexpr size_t tidewell2_size = 96, size = 128, image_header_size = 48;
} // namespace file_header

namespace directory {
// The text has zeros inside, so the sv suffix is needed: a view made from a plain pointer would
// end at the first of them.
constexpr auto cookie = "*** PM FLAS\0\0\0\0\0H DIRECTORY *** "sv;
constexpr size_t entry_count = 44, tidewell2_entries = 208, entries = 192, entry_size = 64, most_entries = 32;
constexpr size_t tidewell2_place = 0x40000, place = 0x2000; // in gaps between the regions
} // namespace directory

namespace entry {
constexpr size_t type = 0, offset = 4, max_size = 8, image_size = 12, op_type = 24, version = 32;
constexpr uint32_t no_op_type = 0xFFFF;
} // namespace entry

namespace object_header {
constexpr size_t file_size = 0, magic = 4, kind = 8, name = 12, version = 152, size = 184;
constexpr uint32_t magic_number = 0xFEAA0001, firmware_kind = 0xF7A20000;
} // namespace object_header

// The simulated firmware's own format, which the host does not look into.
namespace label {
constexpr auto magic = "VXFW"sv;
// The signature lies in front of the component, outside the bytes it covers. The label takes 12 +
// 32 = 44 bytes.
constexpr size_t signature = 4, component = 8, version = 12, size = version + version_width;
constexpr uint32_t unsigned_image = 0;
} // namespace label

// Grows the buffer when needed but never shrinks it, and fills a gap as erased flash. Putting 4
// bytes at 20 into a buffer of 10 makes it 24 long, with 0xFF in bytes 10 to 19.
void put(Bytes& bytes, size_t position, std::span<const uint8_t> data)
{
    bytes.resize(std::max(bytes.size(), position + data.size()), erased);
    std::copy(data.begin(), data.end(), bytes.data() + position);
}

void put_word(Bytes& bytes, size_t position, uint32_t word)
{
    put(bytes, position, bytes_of(word));
}

// A width of 0 means as long as the text. Otherwise the field is padded with zeros or cut, so a
// text that fills it has no zero at the end.
void put_text(Bytes& bytes, size_t position, std::string_view text, size_t width = 0)
{
    Bytes field(text.begin(), text.end());
    field.resize(width != 0 ? width : field.size());
    put(bytes, position, field);
}

std::string version_at(std::span<const uint8_t> bytes, size_t position)
{
    const auto field = clipped(bytes, position, version_width);
    // Stops at the first zero or, when the version fills its field, at the field's end.
    return {field.begin(), std::ranges::find(field, 0)};
}

// This is 32-bit FNV-1a. The product is meant to wrap, and no bytes at all give the basis.
uint32_t digest(std::span<const uint8_t> bytes)
{
    constexpr uint32_t fnv_basis = 0x811C9DC5, fnv_prime = 0x01000193;
    uint32_t hash = fnv_basis;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * fnv_prime;
    return hash;
}

uint32_t digest(const std::string& text)
{
    return digest(Bytes(text.begin(), text.end()));
}

// It covers all that lies between itself and the checksum, and is never 0.
uint32_t signature_of(std::span<const uint8_t> region)
{
    // The lowest bit is forced on, so the result cannot equal unsigned_image. The region must be
    // long enough for a label and a checksum, or the length computed here wraps around.
    return digest(region.subspan(label::component, region.size() - label::component - sizeof(uint32_t))) | 1;
}

Bytes ufi_header(const FirmwareImage& image)
{
    Bytes header(image.header_size());
    put_text(header, 0, file_header::signature);
    const char* const family = image.chip == ChipKind::tidewell2 ? "2" : image.chip == ChipKind::tidewell3 ? "3" : "4";
    put_text(header, file_header::build, family);
    // The older header ends before the fields below: its 96 bytes have no room for ASIC support at
    // offset 96.
    if (image.chip == ChipKind::tidewell2)
        return header;

    put_word(header, file_header::image_count, image.claimed_image_headers.value_or(image.image_ids.size()));
    header[file_header::asic_support] = image.asic_support;
    // Image headers follow the fixed part at intervals of 48 bytes, the second at 128 + 48 = 176.
    // All but the id stays zero.
    for (size_t index = 0; index < image.image_ids.size(); ++index)
        put_word(header, file_header::size + index * file_header::image_header_size, image.image_ids[index]);
    return header;
}

Bytes ufi_directory(const FirmwareImage& image)
{
    size_t position = image.chip == ChipKind::tidewell2 ? directory::tidewell2_entries : directory::entries;
    // There is room for 32 entries however many are used, and the unused ones stay zero: 192 + 32
    // * 64 = 2240 bytes.
    Bytes bytes(position + directory::most_entries * directory::entry_size);
    put_text(bytes, 0, directory::cookie);
    if (image.chip != ChipKind::tidewell2)
        put_word(bytes, directory::entry_count, image.claimed_entries.value_or(image.regions.size()));

    for (const ImageRegion& region : image.regions) {
        put_word(bytes, position + entry::type, uint32_t(region.component));
        put_word(bytes, position + entry::offset, region.offset);
        put_word(bytes, position + entry::max_size, region.size);
        put_word(bytes, position + entry::image_size, region.size);
        put_word(bytes, position + entry::op_type, region.names_op_type ? region.op_type : entry::no_op_type);
        put_text(bytes, position + entry::version, image.version, version_width);
        position += directory::entry_size;
    }
    return bytes;
}

Bytes object_file(const FirmwareImage& image)
{
    // The seed comes from the version, so objects of different versions differ beyond their
    // headers too.
    Bytes file = pattern_bytes(digest(image.version), image.object_size);
    // The byte order applies to the header's words alone; the texts are the same in either order.
    const auto put_ordered = [&](size_t position, uint32_t word) {
        put_word(file, position, image.big_endian ? __builtin_bswap32(word) : word);
    };
    put_ordered(object_header::file_size, uint32_t(image.object_size));
    put_ordered(object_header::magic, object_header::magic_number);
    put_ordered(object_header::kind, object_header::firmware_kind);
    // The width reaches to the end of the header, 184 - 12 = 172 bytes, which zeroes the version
    // field as well. The version must therefore be put in afterwards.
    put_text(file, object_header::name, "Korrin firmware", object_header::size - object_header::name);
    put_text(file, object_header::version, image.version, version_width);
    // The header may have made a very small file grow. Cutting it back keeps the requested size,
    // even if that truncates the header.
    file.resize(image.object_size);
    return file;
}

} // namespace

FirmwareImage::FirmwareImage(ChipKind family, std::string release)
    : chip(family), version(std::move(release)), asic_support(board(family).asic_revision)
{
    // An Orvale release names the op types of its code, and leaves those of its small tables to the host.
    constexpr uint32_t largest_table = 0x1000;
    for (const FlashPlace& place : flash_layout(chip))
        regions.push_back({place, chip == ChipKind::orvale && place.size > largest_table});
}

ImageRegion& FirmwareImage::region(Component component)
{
    // The reference points into the vector, so it lasts until regions are added or removed.
    const auto found = std::ranges::find(regions, component, &ImageRegion::component);
    if (found == regions.end())
        throw std::invalid_argument("the image has no such region");
    return *found;
}

Bytes FirmwareImage::contents(const ImageRegion& region) const
{
    // Adding the component to the seed gives regions of one version different contents.
    Bytes bytes = pattern_bytes(digest(version) + uint32_t(region.component), region.size);
    // A region under 44 + 4 = 48 bytes has no room for label and checksum and stays a bare
    // pattern. label_of applies the same limit.
    if (bytes.size() < label::size + sizeof(uint32_t))
        return bytes;

    put_text(bytes, 0, label::magic);
    put_word(bytes, label::component, uint32_t(region.component));
    put_text(bytes, label::version, version, version_width);
    // The signature covers the component and the version, so both must be in place by now.
    const uint32_t genuine = signature_of(bytes);
    // The genuine value is odd, so adding 2 gives another odd number: neither the right signature
    // nor the 0 of an unsigned image.
    const uint32_t signature = region.signature == Signature::valid    ? genuine
                               : region.signature == Signature::forged ? genuine + 2
                                                                       : label::unsigned_image;
    put_word(bytes, label::signature, signature);
    // Adding the signature makes the checksum differ between a valid, a forged and an unsigned
    // copy of the same region.
    put_word(bytes, bytes.size() - sizeof(uint32_t), genuine + signature);
    return bytes;
}

size_t FirmwareImage::header_size() const
{
    // With one image id the newer header takes 128 + 48 = 176 bytes; generation 2 has a fixed 96.
    return chip == ChipKind::tidewell2 ? file_header::tidewell2_size
                                       : file_header::size + image_ids.size() * file_header::image_header_size;
}

size_t FirmwareImage::directory_position() const
{
    return header_size() + (chip == ChipKind::tidewell2 ? directory::tidewell2_place : directory::place);
}

Bytes FirmwareImage::bytes() const
{
    if (chip == ChipKind::korrin)
        return object_file(*this);

    Bytes file = ufi_header(*this);
    // Region offsets count from the start of the flash, which begins right after the header in the
    // file.
    for (const ImageRegion& region : regions)
        put(file, header_size() + region.offset, contents(region));
    put(file, directory_position(), ufi_directory(*this));
    put_word(file, file_header::file_length, uint32_t(file.size()));
    return file;
}

std::optional<RegionLabel> label_of(std::span<const uint8_t> region)
{
    if (region.size() < label::size + sizeof(uint32_t) ||
        !std::ranges::equal(region.first(label::magic.size()), label::magic))
        return std::nullopt;

    const auto signature = record_at<uint32_t>(region, label::signature);
    // The signature is worked out anew from the region as received, so a change to any byte it
    // covers turns valid into forged. Zero is tested first and means that there is none.
    return RegionLabel{record_at<Component>(region, label::component), version_at(region, label::version),
                       signature == label::unsigned_image  ? Signature::missing
                       : signature == signature_of(region) ? Signature::valid
                                                           : Signature::forged};
}

std::string version_of_object(std::span<const uint8_t> object)
{
    return version_at(object, object_header::version);
}

} // namespace sim
