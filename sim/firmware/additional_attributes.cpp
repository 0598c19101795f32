#include "sim/firmware/additional_attributes.h"

namespace sim {
namespace {

const TopicRegistration<AdditionalAttributes> registration;

} // namespace

AdditionalAttributes::AdditionalAttributes(Firmware& firmware)
{
    firmware.handle(op::common::get_additional_attributes,
                    [this](Command& command) { return command.reply_what_fits(values); });
}

} // namespace sim
