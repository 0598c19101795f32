// The trace configuration as the firmware gives and takes it: a head, and module records of differing lengths.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/ioctlinterface/logs.h"
#include "kova/model.h"

inline constexpr Reason cannot_get_trace_config{
    KOVA_STATUS_GET_EXTFAT_CAPABILTES,
    "Failed to get EXTFAT Capabilities properties. Please check kova2d.log file for more information."};
inline constexpr Reason cannot_set_trace_config{
    KOVA_STATUS_SET_EXTFAT_CAPABILTES,
    "Failed to set EXTFAT Capabilities properties. Please check kova2d.log file for more information."};

// Each call that fails has set the last status.
class TraceConfig {
public:
    // From the adapter at or above a node. The other calls need this one to have succeeded.
    KOVA_status_t read(node* n, ExtFatParameterType type);

    // Sends the records back as they now are.
    KOVA_status_t write() const;

    const EXT_FAT_CONFIG_PARAMS& head() const { return records_->response.config; }

    // Each is null when the record lies beyond the answer.
    const EXT_FAT_MODULE* module(int module_number) const;
    EXT_FAT_MODE* mode(int module_number, int mode_number) const;

    // A mode that its module does not have lies in the next module's record, where nothing may be written.
    bool owns_mode(int module_number, int mode_number) const;

private:
    size_t offset_of(int module_number) const;

    Address adapter_;
    Payload<GET_EXT_FAT_CAPABILITES_PARAMS> records_;
};
