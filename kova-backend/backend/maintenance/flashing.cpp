#include "kova-backend/backend/maintenance/flashing.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/firmware_image.h"
#include "kova-backend/ioctlinterface/flash.h"
#include "kova-backend/ioctlinterface/ports.h"

#include <array>
#include <cstdio>

namespace {

// Every region ends in its checksum.
using Checksum = uint32_t;

struct FlashComponent {
    uint32_t offset;
    uint32_t optype;
    uint32_t size;
    ImageType img_type;
};

constexpr FlashComponent tw2_flash_comp[] = {
    {0x100000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE, 0x140000, image_iscsi_firmware},
    {0x240000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP, 0x140000, image_iscsi_backup},
    {0x380000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_ACTIVE, 0x140000, image_fcoe_firmware},
    {0x4C0000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_BACKUP, 0x140000, image_fcoe_backup},
    {0x000000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT, 0x40000, image_boot_code},
    {0x700000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS, 0x40000, image_iscsi_bios},
    {0x080000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS, 0x40000, image_fcoe_bios},
    {0x780000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS, 0x40000, image_pxe_bios},
};

// Generation 3.
constexpr FlashComponent flash_comp[] = {
    {0x200000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE, 0x200000, image_iscsi_firmware},
    {0x040000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT, 0x100000, image_boot_code},
    {0xC00000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS, 0x80000, image_iscsi_bios},
    {0xC80000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS, 0x80000, image_pxe_bios},
    {0xD00000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS, 0x80000, image_fcoe_bios},
    {0x400000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP, 0x200000, image_iscsi_backup},
    {0x600000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_ACTIVE, 0x200000, image_fcoe_firmware},
    {0x800000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_BACKUP, 0x200000, image_fcoe_backup},
    {0xF40000, ENUM_MGMT_FLASHROM_OPTYPE_CODE_NCSI_FW, 0x40000, image_ncsi},
    {0x140000, flash_op_type_tw3_phy, 0x40000, image_phy_firmware},
};

// For the entries of an Orvale directory that name no op type.
constexpr struct {
    ImageType image_type;
    MGMT_FLASHROM_OPTYPE op_type;
} implied_op_types[] = {
    {image_ncsi, ENUM_MGMT_FLASHROM_OPTYPE_CODE_NCSI_FW},
    {image_pxe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS},
    {image_fcoe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS},
    {image_iscsi_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS},
    {image_ism_and_vectors, ENUM_MGMT_FLASHROM_OPTYPE_ISM_AND_VECTORS},
    {image_iscsi_firmware, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE},
    {image_iscsi_backup, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP},
    {image_phy_firmware, ENUM_MGMT_FLASHROM_OPTYPE_PHY_FW},
    {image_boot_code_directory, ENUM_MGMT_FLASHROM_OPTYPE_REDBOOT_DIR},
    {image_boot_code_config, ENUM_MGMT_FLASHROM_OPTYPE_REDBOOT_CONFIG},
    {image_ufi_directory, ENUM_MGMT_FLASHROM_OPTYPE_UFI_DIRECTORY},
    {image_boot_code, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT},
};

// The result of a pass over a file that does not hold what it names. No further pass follows it.
constexpr KOVA_status_t damaged_file = KOVA_STATUS_INVALID_FILE_FORMAT;

// One pass over a UFI of generation 3 or Orvale.
struct Pass {
    node* adapter;
    const Address& to;
    const ImageFile& file;
    uint64_t header_size;
    FLASHDIR_TYPE directory;
    bool offset_mode;
};

// Firmware answers so for an op type that is newer than itself.
bool is_unknown_to_firmware(KOVA_status_t raw_status)
{
    return raw_status == FW_STATUS_ILLEGAL_REQUEST || raw_status == FW_STATUS_ILLEGAL_FIELD;
}

enum class Comparison { equal, different, unknown_to_firmware };

// A checksum that cannot be read counts as different: writing a region twice does no harm.
Comparison compare_checksum(const Address& to, uint32_t op_type, uint32_t flash_offset, ByteView region)
{
    if (region.size() < sizeof(Checksum))
        return Comparison::different;
    const ByteView checksum = region.last(sizeof(Checksum));

    FLASHROM_PARAMS query{.op_code = flash_op_report,
                          .op_type = op_type,
                          .data_buffer_size = sizeof(Checksum),
                          .offset = static_cast<uint32_t>(flash_offset + region.size() - sizeof(Checksum))};
    const KOVA_status_t status = ioctl_get_flash_component_details(to, query);
    LOG_DEBUG("op_type = %u, status = %d", op_type, status);
    if (is_unknown_to_firmware(status))
        return Comparison::unknown_to_firmware;
    const bool equal = status == KOVA_STATUS_SUCCESS && std::ranges::equal(checksum, query.data_buffer);
    return equal ? Comparison::equal : Comparison::different;
}

bool if_required_redboot_flash(const Address& to, ByteView boot_code)
{
    return compare_checksum(to, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT, 0, boot_code) != Comparison::equal;
}

KOVA_status_t read_directory(Pass& pass)
{
    if (get_flash_dir_tw3(pass.file, pass.header_size, pass.directory) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (pass.directory.header.num_of_images <= flashdir_max_entries)
        return KOVA_STATUS_SUCCESS;
    LOG_ERROR("num_of_images = %u is more than a directory holds.", pass.directory.header.num_of_images);
    return damaged_file;
}

KOVA_status_t read_region(const Pass& pass, uint32_t flash_offset, uint32_t size, Buffer& region)
{
    const KOVA_status_t status = pass.file.load(pass.header_size + flash_offset, size, region);
    return status == KOVA_STATUS_INSUFFICIENT_MEMORY ? fail(out_of_memory) : status;
}

// Older firmware has no room for the NC-SI image.
bool is_ncsi_required(node* adapter)
{
    using Version = std::array<int, 4>;
    constexpr Version first_with_ncsi{3, 102, 148, 0};

    const std::optional<Value> text = read_property(adapter, "ActiveFirmwareVersion");
    Version active{};
    return text && sscanf(text->c_str(), "%d.%d.%d.%d", &active[0], &active[1], &active[2], &active[3]) == 4 &&
           active >= first_with_ncsi;
}

bool phy_flashing_required(node* adapter)
{
    const std::optional<Address> function = reference_address(adapter);
    if (!function)
        return true;
    GET_PHY_DETAILS_PARAMS phy{};
    return ioctl_get_phy_details(*function, phy) == KOVA_STATUS_SUCCESS &&
           phy.response.phy_type == phy_type_with_firmware && phy.response.interface_type == phy_interface_base_t_10g;
}

bool is_due(const Pass& pass, const FlashComponent& component)
{
    if (!is_comp_in_ufi(pass.directory, component.img_type))
        return false;
    if (component.img_type == image_ncsi)
        return is_ncsi_required(pass.adapter);
    return component.img_type != image_phy_firmware || phy_flashing_required(pass.adapter);
}

KOVA_status_t KOVA_flash_tw3_image(const Pass& pass)
{
    for (const FlashComponent& component : flash_comp) {
        if (!is_due(pass, component))
            continue;
        Buffer region;
        if (const KOVA_status_t status = read_region(pass, component.offset, component.size, region))
            return status;

        LOG_DEBUG("Flashing op_type %u", component.optype);
        const KOVA_status_t status = ioctl_upgrade_flash(pass.to, {component.optype, 0, region.bytes()}, false);
        if (status == KOVA_STATUS_SUCCESS ||
            (component.img_type == image_phy_firmware && is_unknown_to_firmware(status)))
            continue;
        LOG_PLAIN(log_error, "Flash Failed. Status = %d\n", status);
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

uint32_t request_offset(const Pass& pass, const FLASHDIR_ENTRY_TYPE& entry)
{
    return pass.offset_mode ? entry.offset : 0;
}

Comparison is_required_flash(const Pass& pass, const FLASHDIR_ENTRY_TYPE& entry, uint32_t op_type, ByteView region)
{
    return compare_checksum(pass.to, op_type, request_offset(pass, entry), region);
}

KOVA_status_t write_entry(const Pass& pass, const FLASHDIR_ENTRY_TYPE& entry, uint32_t op_type, ByteView region)
{
    LOG_DEBUG("Flashing image type 0x%x with op_type %u", entry.entry_type, op_type);
    const KOVA_status_t status =
        ioctl_upgrade_flash(pass.to, {op_type, request_offset(pass, entry), region}, pass.offset_mode);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, "Failed to flash firmware with status = 0x%x\n", status);
    return status;
}

bool is_refused_signature(KOVA_status_t status)
{
    return status == KOVA_STATUS_INVALID_DIGITAL_SIGNATURE || status == KOVA_STATUS_DIGITAL_SIGNATURE_MISSING;
}

KOVA_status_t flash_entry_by_image_type(const Pass& pass, const FLASHDIR_ENTRY_TYPE& entry)
{
    const auto* const implied =
        std::ranges::find_if(implied_op_types, [&](const auto& row) { return row.image_type == entry.entry_type; });
    if (implied == std::end(implied_op_types))
        return KOVA_STATUS_SUCCESS;
    Buffer region;
    if (const KOVA_status_t status = read_region(pass, entry.offset, entry.max_size, region))
        return status;

    // Firmware may decline such a region, but not for its signature, and not by failing to answer.
    const KOVA_status_t status = write_entry(pass, entry, implied->op_type, region.bytes());
    if (status == KOVA_STATUS_FAILURE || status == KOVA_STATUS_ARM_TIMEOUT)
        return KOVA_STATUS_FAILURE;
    return is_refused_signature(status) ? status : KOVA_STATUS_SUCCESS;
}

KOVA_status_t flash_entry_with_op_type(Pass& pass, const FLASHDIR_ENTRY_TYPE& entry)
{
    Buffer region;
    if (const KOVA_status_t status = read_region(pass, entry.offset, entry.max_size, region))
        return status;

    // The first firmware releases cannot be written by offset.
    uint32_t op_type = entry.op_type;
    if (!contains(read_property(pass.adapter, "ActiveFirmwareVersion").value_or(Value()), "10.0")) {
        op_type = ENUM_MGMT_FLASHROM_OPTYPE_ROM_OFFSET_SPECIFIED;
        pass.offset_mode = true;
    }

    const Comparison comparison = is_required_flash(pass, entry, op_type, region.bytes());
    if (comparison != Comparison::different)
        return comparison == Comparison::equal ? KOVA_STATUS_SUCCESS : KOVA_STATUS_INT_REBOOT_REQ;

    const KOVA_status_t status = write_entry(pass, entry, op_type, region.bytes());
    if (status == KOVA_STATUS_SUCCESS || is_refused_signature(status))
        return status;
    return status == FW_STATUS_ILLEGAL_FIELD ? KOVA_STATUS_INT_REBOOT_REQ : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_flash_orvale_image(Pass& pass)
{
    for (const FLASHDIR_ENTRY_TYPE& entry : used_entries(pass.directory.entries, pass.directory.header.num_of_images)) {
        const KOVA_status_t status = entry.op_type == op_type_unnamed ? flash_entry_by_image_type(pass, entry)
                                                                      : flash_entry_with_op_type(pass, entry);
        if (status != KOVA_STATUS_SUCCESS)
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t run_pass(Pass pass, ChipType chip)
{
    if (const KOVA_status_t status = read_directory(pass))
        return status;
    return chip == chip_orvale ? KOVA_flash_orvale_image(pass) : KOVA_flash_tw3_image(pass);
}

} // namespace

KOVA_status_t flash_tw2_image(const Address& to, const char* name)
{
    for (const FlashComponent& component : tw2_flash_comp) {
        Buffer region;
        if (const KOVA_status_t status = ProcessFlashFirmwareCmd(name, component.offset, component.size, region))
            return status;
        if (component.img_type == image_boot_code && !if_required_redboot_flash(to, region.bytes()))
            continue;

        LOG_DEBUG("Flashing op_type %u", component.optype);
        if (const KOVA_status_t status = ioctl_upgrade_flash(to, {component.optype, 0, region.bytes()}, false)) {
            LOG_ERROR("Failed to flash op_type %u with status = %d", component.optype, status);
            return status;
        }
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_fw_download(node* adapter, const Address& to, const char* name, ChipType chip)
{
    const ImageFile file(name);
    if (!file)
        return fail(ufi_not_found);
    FILE_HEADER_T header;
    if (get_ufi_header(file, header) != KOVA_STATUS_SUCCESS)
        return fail(invalid_ufi);
    const uint64_t header_size = ufi_header_size(header.FH_NumOfImgs);
    if (!file.holds(0, header_size)) {
        LOG_ERROR("The file ends before its %u image headers do.", header.FH_NumOfImgs);
        return fail(invalid_ufi);
    }

    // Every pass writes the same flash from the same file, so the last one decides.
    KOVA_status_t status = KOVA_STATUS_SUCCESS;
    for (uint32_t index = 0; index < header.FH_NumOfImgs && status != damaged_file; ++index) {
        IMAGE_HEADER_T image;
        if (!file.read(ufi_header_size(index), image))
            status = damaged_file;
        else if (image.ImageId == flashable_image_id)
            status = run_pass({adapter, to, file, header_size}, chip);
    }
    return status == damaged_file ? fail(invalid_ufi) : status;
}

KOVA_status_t flash_korrin_image(const Address& to, ByteView image)
{
    using Record = KORRIN_IOCTL_COMMON_WRITE_OBJECT_PARAMS_V1;
    constexpr size_t data_offset = offsetof(Record, request.data_buffer);

    Payload<Record> write(data_offset + flash_chunk_size);
    if (!write)
        return fail(out_of_memory);

    // The firmware may take only a part of a chunk, also of the last one.
    for (size_t accepted = 0; accepted < image.size(); accepted += write->response.actual_write_length) {
        const ByteView chunk = clip(image, accepted, flash_chunk_size);
        std::ranges::fill(write.bytes(), 0);
        write->request.write_length = static_cast<uint32_t>(chunk.size());
        write->request.eof = accepted + chunk.size() == image.size();
        write->request.write_offset = static_cast<uint32_t>(accepted);
        set_fixed_text(write->request.object_name, korrin_firmware_object);
        std::ranges::copy(chunk, write.bytes().begin() + data_offset);

        if (const KOVA_status_t status = ioctl_common_write_object_v1(to, write)) {
            LOG_ERROR("ioctl_common_write_object_v1 failed with status = %d", status);
            return KOVA_STATUS_FAILURE;
        }
        const uint32_t taken = write->response.actual_write_length;
        if (taken == 0 || taken > chunk.size()) {
            LOG_ERROR("The firmware accepted %u of %zu bytes.", taken, chunk.size());
            return KOVA_STATUS_FAILURE;
        }
    }
    LOG_DEBUG("change_status = %d", write->response.change_status);
    return write->response.change_status != 0 ? KOVA_STATUS_REBOOT_REQUIRED : KOVA_STATUS_SUCCESS;
}
