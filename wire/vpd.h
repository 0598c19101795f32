// Vital product data, the FRU EEPROM and the FFV string.
#pragma once

#include <cstdint>

enum VpdFunctionType : uint8_t { vpd_of_nic_function = 0, vpd_of_iscsi_function = 1 };

// The answer is as long as the payload allows.
union COMMON_GET_VPD_DATA_PARAMS {
    struct [[gnu::packed]] {
        uint16_t function_num;
        uint8_t function_type;
        uint8_t vf;
        uint32_t rsvd0;
    } request;
    struct [[gnu::packed]] {
        uint8_t vpd_data[1];
    } response;
};
static_assert(sizeof(COMMON_GET_VPD_DATA_PARAMS) == 8);

// Version 1 answers for the issuing function.
union KORRIN_COMMON_GET_VPD_DATA_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t rsvd0;
    } request;
    struct [[gnu::packed]] {
        uint8_t vpd_data[1];
    } response;
};
static_assert(sizeof(KORRIN_COMMON_GET_VPD_DATA_PARAMS_V1) == 4);

union READ_FRU_EEPROM_PARAMS {
    struct [[gnu::packed]] {
        uint32_t Transfer_size;
        uint32_t EEPROM_offset;
    } request;
    struct [[gnu::packed]] {
        uint8_t EEPROM_data[1024];
    } response;
};
static_assert(sizeof(READ_FRU_EEPROM_PARAMS) == 1024);

union MANAGE_FFV_PARAMS {
    struct [[gnu::packed]] {
        uint32_t wr : 1; // 1 writes the string, 0 reads it
        uint32_t rsvd0 : 7;
        uint32_t ffv_length : 8;
        uint32_t rsvd1 : 16;
        char ffv_string[32];
    } request;
    struct [[gnu::packed]] {
        uint32_t rsvd0 : 8;
        uint32_t ffv_length : 8;
        uint32_t rsvd1 : 16;
        char ffv_string[32];
    } response;
};
static_assert(sizeof(MANAGE_FFV_PARAMS) == 36);
