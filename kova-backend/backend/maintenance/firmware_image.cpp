#include "kova-backend/backend/maintenance/firmware_image.h"

#include "kova-backend/backend/common/handler.h"

#include <climits>

namespace {

constexpr std::string_view ufi_signature = "Vantorquellis Corp";
constexpr char flashdir_cookie[2][flashdir_cookie_size / 2 + 1] = {"*** PM FLAS", "H DIRECTORY *** "};

constexpr uint16_t korrin_magic_low = 0x0001;
constexpr uint16_t korrin_magic_high = 0xFEAA;
constexpr uint8_t korrin_firmware_file = 0xF7;

constexpr Reason invalid_object_file{
    KOVA_STATUS_INVALID_IMAGE_FORMAT,
    "Invalid file format. Please use the valid file and check kova2d.log file for more information."};

template <typename Header>
KOVA_status_t read_signed_header(const ImageFile& file, Header& header)
{
    if (file.read(0, header) && fixed_text(header.FH_Signature).view().starts_with(ufi_signature))
        return KOVA_STATUS_SUCCESS;
    LOG_AS("get_ufi_header", log_error, "The file does not start with the signature of a UFI.");
    return KOVA_STATUS_FAILURE;
}

bool is_cookie(const uint8_t* bytes)
{
    constexpr size_t half = flashdir_cookie_size / 2;
    return memcmp(bytes, flashdir_cookie[0], half) == 0 && memcmp(bytes + half, flashdir_cookie[1], half) == 0;
}

// The cookie lies on a step of its own size.
std::optional<uint64_t> find_cookie(const ImageFile& file, uint64_t start)
{
    uint8_t block[512 * flashdir_cookie_size];
    for (uint64_t position = start; position < file.size(); position += sizeof block) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof block, file.size() - position));
        if (!file.read_bytes(position, block, length))
            break;
        for (size_t step = 0; step + flashdir_cookie_size <= length; step += flashdir_cookie_size)
            if (is_cookie(block + step))
                return position + step;
    }
    return std::nullopt;
}

template <typename Directory>
KOVA_status_t read_directory(const char* caller, const ImageFile& file, uint64_t start, Directory& directory)
{
    const std::optional<uint64_t> position = find_cookie(file, start);
    if (position && file.read(*position, directory))
        return KOVA_STATUS_SUCCESS;
    LOG_AS(caller, log_error, "Invalid Cookie. UFI corrupted.");
    return KOVA_STATUS_FAILURE;
}

UfiType type_of(const FILE_HEADER_T& header)
{
    const uint8_t revision = header.ASIC_Support;
    switch (header.FH_Build[0]) {
    case '3':
        if (revision == asic_revision_10)
            return {chip_tidewell3, ufi_tw3_revision_10};
        return {chip_tidewell3, revision == asic_revision_11 ? ufi_tw3_revision_11 : ufi_tw3_first};
    case '4':
        if (revision == asic_revision_10 || revision == asic_revision_11 || revision == asic_revision_20)
            return {chip_orvale, revision};
        return {chip_orvale};
    default:
        return {};
    }
}

// A name that does not open as it stands is looked for among the installed images.
ImageFile open_tw2_image(const char* name)
{
    ImageFile file(name);
    if (file)
        return file;
    return ImageFile(formatted<2 * KOVA_VALUE_SIZE>("/opt/Norvane/Veltrix/%s", name).c_str());
}

KOVA_status_t ChkForValidUFI(const char* name, TW2_FILE_HEADER_T& header, TW2_FLASHDIR_TYPE& directory)
{
    const ImageFile file = open_tw2_image(name);
    if (!file)
        return fail(ufi_not_found);
    if (get_ufi_header(file, header) != KOVA_STATUS_SUCCESS)
        return fail(invalid_ufi);
    return or_fail(get_flash_dir(file, sizeof header, directory), invalid_ufi);
}

KOVA_status_t ProcessWriteFlash(const char* name, uint32_t flash_offset, uint32_t size, Buffer& region)
{
    if (name[0] == '\0' || name[0] == '\n')
        return KOVA_STATUS_FAILURE;
    const ImageFile file = open_tw2_image(name);
    if (!file)
        return fail(ufi_not_found);
    const KOVA_status_t status = file.load(sizeof(TW2_FILE_HEADER_T) + flash_offset, size, region);
    return status == KOVA_STATUS_SUCCESS ? status : KOVA_STATUS_FAILURE;
}

void swap32_buffer(void* buffer, size_t size)
{
    uint8_t* const bytes = static_cast<uint8_t*>(buffer);
    for (size_t word = 0; word < size; word += sizeof(uint32_t))
        std::reverse(bytes + word, bytes + word + sizeof(uint32_t));
}

bool has_magic(const KORRIN_OBJ_HEADER& header)
{
    return header.magicnumlo == korrin_magic_low || header.magicnumhi == korrin_magic_high;
}

KOVA_status_t process_obj_file(ByteView contents)
{
    std::optional<KORRIN_OBJ_HEADER> header = read_at<KORRIN_OBJ_HEADER>(contents);
    if (header && !has_magic(*header))
        swap32_buffer(&*header, offsetof(KORRIN_OBJ_HEADER, revname));

    if (!header)
        LOG_ERROR("The file has %zu bytes, too few for its header.", contents.size());
    else if (!has_magic(*header))
        LOG_ERROR("The file has no valid magic number.");
    else if (header->filesize != contents.size())
        LOG_ERROR("The file has %zu bytes, but its header names %u.", contents.size(), header->filesize);
    else if (header->filetype != korrin_firmware_file)
        LOG_ERROR("The file is of type 0x%x, which is no firmware.", header->filetype);
    else
        return KOVA_STATUS_SUCCESS;
    return fail(invalid_object_file);
}

} // namespace

ImageFile::ImageFile(const char* name) : file_(KOVA_file_open(name, "rb")), size_(file_ ? file_.size().value_or(0) : 0)
{
}

bool ImageFile::read_bytes(uint64_t offset, void* out, size_t length) const
{
    return holds(offset, length) && file_.seek(offset) && file_.read_exactly(out, length);
}

KOVA_status_t ImageFile::load(uint64_t offset, uint32_t length, Buffer& contents) const
{
    // The bounds come first, so that no more is ever allocated than the file has.
    if (holds(offset, length)) {
        contents = Buffer(length);
        if (contents.size() != length) {
            LOG_ERROR("Failed to allocate %u bytes.", length);
            return KOVA_STATUS_INSUFFICIENT_MEMORY;
        }
        if (read_bytes(offset, contents.data(), length))
            return KOVA_STATUS_SUCCESS;
    }
    LOG_ERROR("Cannot read %u bytes at offset 0x%llx of the file.", length, static_cast<unsigned long long>(offset));
    return KOVA_STATUS_INVALID_FILE_FORMAT;
}

std::optional<UfiType> KOVA_get_ufi_type(const char* name, ChipType chip)
{
    const ImageFile file(name);
    if (!file)
        return std::nullopt;

    if (chip == chip_tidewell2) {
        TW2_FILE_HEADER_T header;
        const bool is_tw2 = get_ufi_header(file, header) == KOVA_STATUS_SUCCESS && header.FH_Build[0] == '2';
        return UfiType{is_tw2 ? chip_tidewell2 : chip_other};
    }
    FILE_HEADER_T header;
    return get_ufi_header(file, header) == KOVA_STATUS_SUCCESS ? type_of(header) : UfiType{};
}

KOVA_status_t get_ufi_header(const ImageFile& file, TW2_FILE_HEADER_T& header)
{
    return read_signed_header(file, header);
}

KOVA_status_t get_ufi_header(const ImageFile& file, FILE_HEADER_T& header)
{
    return read_signed_header(file, header);
}

KOVA_status_t get_flash_dir(const ImageFile& file, uint64_t start, TW2_FLASHDIR_TYPE& directory)
{
    return read_directory(__func__, file, start, directory);
}

KOVA_status_t get_flash_dir_tw3(const ImageFile& file, uint64_t start, FLASHDIR_TYPE& directory)
{
    return read_directory(__func__, file, start, directory);
}

bool is_comp_in_ufi(const FLASHDIR_TYPE& directory, ImageType type)
{
    return std::ranges::any_of(directory.entries,
                               [&](const FLASHDIR_ENTRY_TYPE& entry) { return entry.entry_type == type; });
}

KOVA_status_t ProcessFlashFirmwareCmd(const char* name, uint32_t flash_offset, uint32_t size, Buffer& region)
{
    TW2_FILE_HEADER_T header;
    TW2_FLASHDIR_TYPE directory;
    const KOVA_status_t status = ChkForValidUFI(name, header, directory);
    return status == KOVA_STATUS_SUCCESS ? ProcessWriteFlash(name, flash_offset, size, region) : status;
}

KOVA_status_t process_korrin_flash(const char* name, Buffer& contents)
{
    const ImageFile file(name);
    if (!file)
        return fail(ufi_not_found);

    const KOVA_status_t status = file.size() < INT_MAX ? file.load(0, static_cast<uint32_t>(file.size()), contents)
                                                       : KOVA_STATUS_INSUFFICIENT_MEMORY;
    if (status != KOVA_STATUS_SUCCESS)
        return fail(status == KOVA_STATUS_INSUFFICIENT_MEMORY ? insufficient_buffer : invalid_object_file);
    return process_obj_file(contents.bytes());
}
