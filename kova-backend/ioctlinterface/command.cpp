// Sends a row of the catalogue: on its driver's path, and with its header version.
#include "kova-backend/ioctlinterface/command.h"

namespace {

Address along(Path path, Address to)
{
    if (path == Path::chip)
        to.driver = get_the_protocol(to.adapter);
    else if (path != Path::caller)
        to.driver = path == Path::iscsi ? Driver::iscsi : Driver::nic;
    return to;
}

} // namespace

KOVA_status_t Route::send(const Address& to, void* payload, size_t size, int8_t pf_number) const
{
    const HeaderFlags flags(version, pf_number);
    return KOVA_prepare_mailbox_cmd(along(path, to), opcode, payload, size);
}

KOVA_status_t Route::probe(const Address& to, void* payload, size_t size, uint32_t& needed) const
{
    const HeaderFlags flags(version);
    return KOVA_get_mailbox_cmd_size(along(path, to), opcode, payload, size, needed);
}
