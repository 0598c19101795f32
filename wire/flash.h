// Access to the adapter's flash: by region on Tidewell and Orvale, and by named object.
//
// In each record the data starts at its field, not behind the record, and runs on as far as the payload does.
#pragma once

#include <cstddef>
#include <cstdint>

enum FlashOpCode : uint32_t {
    flash_op_commit = 1, // the last chunk of an image: write all that was gathered
    flash_op_save = 2,   // any other chunk
    flash_op_erase = 3,
    flash_op_report = 4, // read
};

// The values of `op_type`: the regions of the flash.
enum MGMT_FLASHROM_OPTYPE : uint32_t {
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE = 0,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT = 1,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS = 2,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS = 3,
    ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI = 6,              // the iSCSI configuration
    ENUM_MGMT_FLASHROM_OPTYPE_ROM_OFFSET_SPECIFIED = 7, // no region: `offset` is a place in the flash
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS = 8,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP = 9,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_ACTIVE = 10,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_BACKUP = 11,
    ENUM_MGMT_FLASHROM_OPTYPE_CODE_NCSI_FW = 13,
    ENUM_MGMT_FLASHROM_OPTYPE_CFG_NIC = 14,
    ENUM_MGMT_FLASHROM_OPTYPE_CFG_DCBX = 15,
    ENUM_MGMT_FLASHROM_OPTYPE_REDBOOT_DIR = 18,
    ENUM_MGMT_FLASHROM_OPTYPE_REDBOOT_CONFIG = 19,
    ENUM_MGMT_FLASHROM_OPTYPE_PHY_FW = 21,
    ENUM_MGMT_FLASHROM_OPTYPE_ISM_AND_VECTORS = 22, // a read serves the whole flash
    ENUM_MGMT_FLASHROM_OPTYPE_UFI_DIRECTORY = 23,
    ENUM_MGMT_FLASHROM_OPTYPE_CFG_FCOE_WWN = 27,
};

// Generation 3 has a number of its own for the PHY's firmware.
inline constexpr uint32_t flash_op_type_tw3_phy = 99;

// The object that holds Korrin's firmware.
inline constexpr char korrin_firmware_object[] = "/prg";

inline constexpr size_t flash_size = 16 << 20;
inline constexpr size_t flash_chunk_size = 32768;
inline constexpr size_t flash_object_name_size = 104;

// Lengths count the whole record plus the data, so a payload ends in four bytes of padding.
struct [[gnu::packed]] FLASHROM_PARAMS {
    uint32_t op_code;
    uint32_t op_type;
    uint32_t data_buffer_size;
    uint32_t offset;
    uint8_t data_buffer[4];
};
static_assert(sizeof(FLASHROM_PARAMS) == 20);

// Reads a configuration object.
union READ_OBJECT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t desired_read_length : 24;
        uint32_t rsvd0 : 8;
        uint32_t read_offset;
        uint8_t object_name[flash_object_name_size];
    } request;
    struct [[gnu::packed]] {
        uint32_t actual_read_length;
        uint32_t rsvd0 : 31;
        uint32_t eof : 1; // the object ends with this answer
        uint8_t read_data[4];
    } response;
};
static_assert(sizeof(READ_OBJECT_PARAMS) == 112);

// Writes a configuration object.
union WRITE_OBJECT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t desired_write_length : 24;
        uint32_t rsvd0 : 6;
        uint32_t noc : 1;
        uint32_t eof : 1; // the last piece of the object
        uint32_t write_offset;
        uint8_t object_name[flash_object_name_size];
        uint8_t write_data[4];
    } request;
    struct [[gnu::packed]] {
        uint32_t actual_write_length;
        uint8_t change_status; // not 0 when the new contents wait for a reset
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(WRITE_OBJECT_PARAMS) == 116);

// The same two commands as the Korrin image writer and the failure log name their fields.
union KORRIN_IOCTL_COMMON_READ_OBJECT_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t read_length : 24;
        uint32_t rsvd0 : 8;
        uint32_t read_offset;
        uint8_t object_name[flash_object_name_size];
    } request;
    struct [[gnu::packed]] {
        uint32_t actual_read_length;
        uint32_t rsvd1 : 31;
        uint32_t eof : 1;
        uint8_t read_data[4];
    } response;
};
static_assert(sizeof(KORRIN_IOCTL_COMMON_READ_OBJECT_PARAMS_V1) == 112);

union KORRIN_IOCTL_COMMON_WRITE_OBJECT_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t write_length : 24;
        uint32_t rsvd1 : 6;
        uint32_t noc : 1;
        uint32_t eof : 1;
        uint32_t write_offset;
        uint8_t object_name[flash_object_name_size];
        uint8_t data_buffer[4];
    } request;
    struct [[gnu::packed]] {
        uint32_t actual_write_length;
        uint32_t change_status : 8;
        uint32_t rsvd1 : 24;
    } response;
};
static_assert(sizeof(KORRIN_IOCTL_COMMON_WRITE_OBJECT_PARAMS_V1) == 116);
