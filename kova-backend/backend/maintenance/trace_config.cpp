#include "kova-backend/backend/maintenance/trace_config.h"

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/maintenance/chunks.h"

namespace {

constexpr size_t config_size = dump_chunk_size;
constexpr size_t modes_offset = offsetof(EXT_FAT_MODULE, mode_trace_level);

// A module without modes still has room for one.
uint32_t mode_records(const EXT_FAT_MODULE& module)
{
    return module.num_modes == 0 ? 1 : module.num_modes;
}

template <typename Record>
Record* or_unreadable(Record* record)
{
    if (!record)
        fail(cannot_get_trace_config);
    return record;
}

} // namespace

KOVA_status_t TraceConfig::read(node* n, ExtFatParameterType type)
{
    const std::optional<Address> to = reference_address(n);
    if (!to)
        return KOVA_STATUS_FAILURE;
    adapter_ = *to;
    records_ = Payload<GET_EXT_FAT_CAPABILITES_PARAMS>(config_size);
    if (!records_)
        return fail(insufficient_buffer);
    records_->request.parameter_type = type;
    return or_fail(ioctl_get_extfat_capabilites(adapter_, records_), cannot_get_trace_config);
}

KOVA_status_t TraceConfig::write() const
{
    // The answer overwrites the request, and the records are still needed.
    Payload<SET_EXT_FAT_CAPABILITES_PARAMS> copy(config_size);
    if (!copy)
        return fail(insufficient_buffer);
    std::ranges::copy(records_.bytes(), copy.bytes().data());
    return with_reason(ioctl_set_extfat_capabilites(adapter_, copy), cannot_set_trace_config);
}

// The end of the answer, for a module that starts beyond it.
size_t TraceConfig::offset_of(int module_number) const
{
    size_t offset = offsetof(EXT_FAT_CONFIG_PARAMS, debug_module);
    for (int passed = 0; passed < module_number; ++passed) {
        const auto* const record = record_in<EXT_FAT_MODULE>(records_.bytes(), offset);
        if (!record || mode_records(*record) > config_size / sizeof(EXT_FAT_MODE))
            return config_size;
        offset += modes_offset + mode_records(*record) * sizeof(EXT_FAT_MODE);
    }
    return offset;
}

const EXT_FAT_MODULE* TraceConfig::module(int module_number) const
{
    return or_unreadable(record_in<EXT_FAT_MODULE>(records_.bytes(), offset_of(module_number)));
}

EXT_FAT_MODE* TraceConfig::mode(int module_number, int mode_number) const
{
    const size_t offset = offset_of(module_number) + modes_offset + mode_number * sizeof(EXT_FAT_MODE);
    return or_unreadable(record_in<EXT_FAT_MODE>(records_.bytes(), offset));
}

bool TraceConfig::owns_mode(int module_number, int mode_number) const
{
    const EXT_FAT_MODULE* const record = module(module_number);
    return record && static_cast<uint32_t>(mode_number) < mode_records(*record);
}
