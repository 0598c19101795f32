// Builds the files that an update is read from, for any chip family:
//
//     FirmwareImage image{ChipKind::orvale, "11.4.1200.0"};
//     image.region(Component::firmware).signature = Signature::forged;
//     const Bytes file = image.bytes();
//
// It lays the bytes out by their offsets and shares no record with the library, so each checks the other.
#pragma once

#include "sim/firmware/command.h"
#include "sim/firmware/flash_layout.h"

namespace sim {

enum class Signature { valid, missing, forged };

struct ImageRegion : FlashPlace {
    bool names_op_type = false; // whether its entry in an Orvale directory does
    Signature signature = Signature::valid;
};

// It starts out as a sound image for the chip's standard board. Whatever is changed goes into the file unchecked.
struct FirmwareImage {
    static constexpr uint32_t flashable = 1;

    FirmwareImage(ChipKind family, std::string release);

    ChipKind chip;
    std::string version;

    // A UFI.
    std::vector<ImageRegion> regions;           // in the order of the directory
    std::vector<uint32_t> image_ids{flashable}; // one image header each; not for generation 2
    uint8_t asic_support;
    std::optional<uint32_t> claimed_image_headers; // each in place of the true count
    std::optional<uint32_t> claimed_entries;

    // Korrin's object file.
    size_t object_size = 100000;
    bool big_endian = false;

    // Throws when there is none.
    ImageRegion& region(Component component);

    // What the file holds for a region. It differs with the version, and ends in a checksum.
    Bytes contents(const ImageRegion& region) const;

    // Where the copy of the flash, and the directory in it, start in the file.
    size_t header_size() const;
    size_t directory_position() const;

    Bytes bytes() const;
};

// What firmware reads from the start of a region that it is sent.
struct RegionLabel {
    Component component;
    std::string version;
    Signature signature;
};

// There is none on data that is no code.
std::optional<RegionLabel> label_of(std::span<const uint8_t> region);

// The version in the header of a Korrin object file.
std::string version_of_object(std::span<const uint8_t> object);

} // namespace sim
