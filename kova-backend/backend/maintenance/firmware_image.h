// The files that an update is read from: the two layouts of a UFI, and Korrin's object file.
//
// A UFI is a header followed by a copy of the flash, somewhere in which lies the flash's directory.
#pragma once

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova/file.h"
#include "kova/memory.h"

#include <optional>

inline constexpr size_t flashdir_cookie_size = 32;
inline constexpr size_t flashdir_max_entries = 32;

struct [[gnu::packed]] TW2_CONTROLLER_ID_T {
    uint32_t Vendor;
    uint32_t Device;
    uint32_t SubVendor;
    uint32_t SubDevice;
};

struct [[gnu::packed]] TW2_FILE_HEADER_T {
    char FH_Signature[32];
    uint32_t FH_Checksum;
    uint32_t FH_Antidote;
    TW2_CONTROLLER_ID_T FH_ContrlId;
    uint32_t FH_FileLen;
    uint32_t FH_ChunkNum;
    uint32_t FH_TotalChunks;
    uint32_t FH_NumOfImgs;
    char FH_Build[24]; // its first character names the chip family
};
static_assert(sizeof(TW2_FILE_HEADER_T) == 96);

// Generation 2 has its regions at fixed places, so only the presence of this directory counts.
struct [[gnu::packed]] TW2_FLASHDIR_TYPE {
    char cookie[flashdir_cookie_size];
    struct [[gnu::packed]] {
        uint32_t flashdir_format_rev;
        uint32_t flashwide_checksum;
        uint32_t flashwide_antidote;
        uint32_t build_number;
        char UFIIdentifierString[128];
        uint32_t active_entry_mask;
        uint32_t valid_entry_mask;
        uint32_t original_content_mask;
        uint32_t rsvd0[5];
    } header;
    struct [[gnu::packed]] {
        uint32_t entry_type;
        uint32_t offset;
        uint32_t pad_size;
        uint32_t image_size;
        uint32_t entry_checksum;
        uint32_t entry_point;
        uint32_t future_use1;
        uint32_t future_use2;
        char version_data[32];
    } entries[flashdir_max_entries];
};
static_assert(sizeof(TW2_FLASHDIR_TYPE) == 2256);

// Generation 3 and Orvale. The image headers follow.
struct [[gnu::packed]] FILE_HEADER_T {
    char FH_Signature[52];
    uint32_t FH_UFI_Version;
    uint32_t FH_FileLen;
    uint32_t FH_Checksum;
    uint32_t FH_Antidote;
    uint32_t FH_NumOfImgs;
    char FH_Build[24];    // its first character names the chip family
    uint8_t ASIC_Support; // the chip revision that the image is built for
    uint8_t rsvd0[31];
};
static_assert(sizeof(FILE_HEADER_T) == 128);

inline constexpr uint32_t flashable_image_id = 1;

struct [[gnu::packed]] IMAGE_HEADER_T {
    uint32_t ImageId;
    uint32_t ImageOffset;
    uint32_t ImageLength;
    uint32_t ImageChecksum;
    char ImageVersion[32];
};
static_assert(sizeof(IMAGE_HEADER_T) == 48);

// Where the image header with this index starts, and so where the flash starts behind that many.
constexpr uint64_t ufi_header_size(uint32_t image_headers)
{
    return sizeof(FILE_HEADER_T) + uint64_t{image_headers} * sizeof(IMAGE_HEADER_T);
}

struct [[gnu::packed]] FLASHDIR_HEADER_TYPE {
    uint32_t flashdir_format_rev;
    uint32_t flashwide_checksum;
    uint32_t flashwide_antidote;
    uint32_t num_of_images;
    char UFIIdentifierString[128];
    int8_t security_revision;
    uint8_t rsvd0;
    uint16_t rsvd1;
    uint32_t rsvd2;
    uint32_t rsvd3;
    uint32_t rsvd4;
};

// The values of `entry_type`.
enum ImageType : uint32_t {
    image_ncsi = 0x10,
    image_pxe_bios = 0x20,
    image_fcoe_bios = 0x21,
    image_iscsi_bios = 0x22,
    image_ism_and_vectors = 0x30,
    image_iscsi_firmware = 0xA0,
    image_fcoe_firmware = 0xA2,
    image_iscsi_backup = 0xB0,
    image_fcoe_backup = 0xB2,
    image_phy_firmware = 0xC0,
    image_boot_code_directory = 0xD0,
    image_boot_code_config = 0xD1,
    image_ufi_directory = 0xD2,
    image_boot_code = 0xE0,
};

inline constexpr uint32_t op_type_unnamed = 0xFFFF;

struct [[gnu::packed]] FLASHDIR_ENTRY_TYPE {
    uint32_t entry_type;
    uint32_t offset; // in the flash
    uint32_t max_size;
    uint32_t image_size;
    uint32_t entry_checksum;
    uint32_t entry_point;
    uint32_t op_type : 16; // when unnamed, it follows from the image type
    uint32_t future_use1 : 15;
    uint32_t not_signed : 1;
    uint32_t future_use2;
    char version_data[32];
};

struct [[gnu::packed]] FLASHDIR_TYPE {
    char cookie[flashdir_cookie_size];
    FLASHDIR_HEADER_TYPE header;
    FLASHDIR_ENTRY_TYPE entries[flashdir_max_entries];
};
static_assert(sizeof(FLASHDIR_TYPE) == 2240);

// The three words at its start may be of either byte order.
struct [[gnu::packed]] KORRIN_OBJ_HEADER {
    uint32_t filesize;
    uint16_t magicnumlo;
    uint16_t magicnumhi;
    uint32_t rsvd0 : 16;
    uint32_t id : 8;
    uint32_t filetype : 8;
    char revname[128];
    char date[12];
    char revision[32];
};
static_assert(sizeof(KORRIN_OBJ_HEADER) == 184);

inline constexpr Reason ufi_not_found{
    KOVA_STATUS_FILE_NOT_FOUND,
    "Cannot open the specified UFI file. Please make sure the UFI file is present in the specified path."};
inline constexpr Reason invalid_ufi{KOVA_STATUS_INVALID_FILE_FORMAT,
                                    "Invalid UFI file format. Please use valid UFI file."};

// An open image. Its offsets and sizes are not to be trusted, so a read gives all that was asked for or fails.
class ImageFile {
public:
    explicit ImageFile(const char* name);

    explicit operator bool() const { return static_cast<bool>(file_); }
    uint64_t size() const { return size_; }
    bool holds(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    [[nodiscard]] bool read_bytes(uint64_t offset, void* out, size_t length) const;

    template <typename Record>
    [[nodiscard]] bool read(uint64_t offset, Record& record) const
    {
        return read_bytes(offset, &record, sizeof record);
    }

    // Into a new buffer. Gives KOVA_STATUS_INSUFFICIENT_MEMORY or KOVA_STATUS_INVALID_FILE_FORMAT, and records neither.
    KOVA_status_t load(uint64_t offset, uint32_t length, Buffer& contents) const;

private:
    File file_;
    uint64_t size_;
};

// The flash UFI types of generation 3, by the newest revision that each can run on. Orvale's are the revisions.
enum FlashUfiType : uint8_t { ufi_tw3_first = 3, ufi_tw3_revision_10 = 4, ufi_tw3_revision_11 = 11 };

enum AsicRevision : uint8_t { asic_revision_10 = 0x10, asic_revision_11 = 0x11, asic_revision_20 = 0x20 };

struct UfiType {
    ChipType family = chip_other;
    uint8_t flash_ufi_type = 0;
};

// Reads the header in the layout that `chip` expects. There is no result when the file cannot be opened.
std::optional<UfiType> KOVA_get_ufi_type(const char* name, ChipType chip);

// Each fails for a file that does not start with the signature.
KOVA_status_t get_ufi_header(const ImageFile& file, TW2_FILE_HEADER_T& header);
KOVA_status_t get_ufi_header(const ImageFile& file, FILE_HEADER_T& header);

// Each looks for the directory from `start` on.
KOVA_status_t get_flash_dir(const ImageFile& file, uint64_t start, TW2_FLASHDIR_TYPE& directory);
KOVA_status_t get_flash_dir_tw3(const ImageFile& file, uint64_t start, FLASHDIR_TYPE& directory);

// Looks at every entry, in use or not.
bool is_comp_in_ufi(const FLASHDIR_TYPE& directory, ImageType type);

// Checks a generation-2 file and reads one region of its flash.
KOVA_status_t ProcessFlashFirmwareCmd(const char* name, uint32_t flash_offset, uint32_t size, Buffer& region);

// Reads a Korrin object file whole, and checks it.
KOVA_status_t process_korrin_flash(const char* name, Buffer& contents);
