#include "sim/firmware/management_service.h"

namespace sim {
namespace {

const TopicRegistration<ManagementService> registration;

} // namespace

ManagementService::ManagementService(Firmware& firmware)
{
    firmware.handle(op::common::start_management_service, this, &ManagementService::start);
    firmware.handle(op::common::get_config_signature, this, &ManagementService::get_signature);
    firmware.handle(op::common::set_config_signature, this, &ManagementService::set_signature);
}

Status ManagementService::start(Command& /*command*/)
{
    started = true;
    return success;
}

Status ManagementService::get_signature(Command& command) const
{
    return command.reply(signature);
}

Status ManagementService::set_signature(Command& command)
{
    if (command.header.request_length < sizeof signature)
        return {FW_STATUS_INVALID_LENGTH};
    signature = command.read<MGMT_CONFIG_SIGNATURE>();
    return success;
}

} // namespace sim
