// Returns the addresses that a server has given to the functions, and that lie in flash, to those of the factory.
#include "kova-backend/backend/common/flash_region.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/profile_save.h"
#include "kova-backend/backend/config/profiles.h"
#include "wire/nic_regions.h"

namespace {

std::optional<Region> KOVA_read_nic_region(const Address& to, int port, int partition)
{
    constexpr size_t write_padding = 4;
    return Region::read(
        to, {formatted<flash_object_name_size>(nic_region_name_format, port, partition), nic_region, write_padding});
}

// False when a MAC TLV is too short to hold an address.
bool put_factory_mac(const Region& region, const MacAddress& factory)
{
    bool sound = true;
    region.for_each([&](const ISCSI_GENERIC_TLV& tlv) {
        if (tlv.type() < tlv_nic_mac || tlv.type() > tlv_fcoe_mac)
            return;
        NIC_MAC_TLV* const mac = tlv.as<NIC_MAC_TLV>();
        if (!mac) {
            sound = false;
        } else if (!std::ranges::equal(mac->value, factory)) {
            mac->status = tlv_status_changed;
            std::ranges::copy(factory, mac->value);
        }
    });
    return sound;
}

// No result for a function that is to be left as it is.
std::optional<Region> region_with_factory_mac(const Address& to, node* function)
{
    const int port = instance_number(function->parent);
    const int partition = instance_number(function) + 1;
    const auto leave_out = [&](const char* why) {
        LOG_AS("KOVA_reset_virt_mac", log_error, "Port %d, partition %d: %s", port, partition, why);
        return std::nullopt;
    };

    const std::optional<Value> text = read_property(function, "MACAddress");
    const std::optional<MacAddress> factory = text ? parse_mac(text->c_str()) : std::nullopt;
    if (!factory)
        return leave_out("no valid factory MAC address");
    std::optional<Region> region = KOVA_read_nic_region(to, port, partition);
    if (!region || region->empty())
        return leave_out("no usable NIC region");
    if (!put_factory_mac(*region, *factory))
        return leave_out("a MAC TLV is too short");
    return region;
}

KOVA_status_t KOVA_reset_virt_mac(node* adapter, FirstFunctions first)
{
    node* const nic = first_nic_function(adapter);
    node* const configured = find_group(adapter, configured_profile_path);
    if (!nic || !get_first_instance(configured, "Port"))
        return KOVA_STATUS_FAILURE;

    KOVA_status_t result = KOVA_STATUS_SUCCESS;
    for (node* port : instances(configured, "Port")) {
        if (!get_first_instance(port, "Function"))
            return KOVA_STATUS_FAILURE;
        for (node* function : instances(port, "Function")) {
            if (first == FirstFunctions::skip && instance_number(function) == 0)
                continue;
            if (const std::optional<Region> region = region_with_factory_mac(nic_address(nic), function))
                result = region->write() == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
        }
    }
    return result;
}

} // namespace

KOVA_status_t reset_virtual_addresses(node* adapter, FirstFunctions first)
{
    if (KOVA_reset_virt_mac(adapter, first) != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to reset the virtual MAC addresses.");

    const std::optional<Address> to = reference_address(adapter);
    const KOVA_status_t status =
        to ? erase_flash_area(*to, ENUM_MGMT_FLASHROM_OPTYPE_CFG_FCOE_WWN) : KOVA_STATUS_FAILURE;
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Erasing the FCoE WWN configuration failed with status = %d", status);
    return status;
}
