#include "kova-backend/backend/common/addressing.h"

#include "kova-backend/backend/common/groups.h"
#include "kova-backend/backend/common/values.h"
#include "kova/last_status.h"
#include "kova/memory.h"
#include "wire/pci_ids.h"

#include <algorithm>

namespace {

// The nearest node below ROOT that passes the test.
template <typename Test>
node* nearest(node* n, Test passes)
{
    for (; n && n != &ROOT; n = n->parent)
        if (passes(n))
            return n;
    return nullptr;
}

bool is_function(const node* n)
{
    return driver_of(n) != Driver::none;
}

int number_or_zero(const node* instance)
{
    return std::max(instance_number(instance), 0);
}

} // namespace

node_handle* attach_handle(node* group, const node_handle& handle)
{
    auto copy = Owned<node_handle>::make();
    if (!group || !copy)
        return nullptr;
    *copy = handle;
    give_handle(group, copy.release());
    return handle_of(group);
}

node_handle* handle_of(const node* group)
{
    return group && group->node_type == KOVA_NODE_GROUP ? group->u.grp->handle : nullptr;
}

node* adapter_of(node* n)
{
    return find_ancestor(n, adapter_class);
}

node* function_of(node* n)
{
    return nearest(n, is_function);
}

node* logical_hba_of(node* n)
{
    return find_ancestor(n, logical_hba_class);
}

node* port_of(node* n)
{
    return find_ancestor(n, port_class);
}

node* reference_function(node* n)
{
    node* const adapter = adapter_of(n);
    node* const iscsi = get_first_instance(adapter, iscsi_function_class);
    return iscsi ? iscsi : get_first_instance(adapter, nic_function_class);
}

node* get_valid_phba(node* adapter, int phba_port)
{
    node* const iscsi = function_on_port(adapter, Driver::iscsi, phba_port);
    return iscsi ? iscsi : function_on_port(adapter, Driver::nic, phba_port);
}

node* function_on_port(node* adapter, Driver driver, int phba_port)
{
    return get_matchnode_by_propvalue(adapter, function_class(driver), "PortNumber", decimal(phba_port));
}

node* find_port(node* adapter, int phba_port)
{
    return get_matchnode_by_propvalue(adapter, port_class, "PortNumber", decimal(phba_port));
}

const char* function_class(Driver driver)
{
    return driver == Driver::iscsi ? iscsi_function_class : nic_function_class;
}

Driver driver_of(const node* function)
{
    if (has_name(function, iscsi_function_class))
        return Driver::iscsi;
    return has_name(function, nic_function_class) ? Driver::nic : Driver::none;
}

int get_port_number(node* n)
{
    const node* const holder = nearest(n, [](const node* group) {
        const node_handle* const handle = handle_of(group);
        return handle && handle->tw_port_number != 0;
    });
    return holder ? handle_of(holder)->tw_port_number : -1;
}

int get_tw_instance(node* n)
{
    return number_or_zero(adapter_of(n));
}

int get_phba_port_number(node* n)
{
    node* const holder =
        nearest(n, [](const node* group) { return is_function(group) || has_name(group, port_class); });
    return static_cast<int>(leading_number(cached_value(holder, "PortNumber")));
}

int get_domain_id(node* n)
{
    return number_or_zero(logical_hba_of(n));
}

Driver get_port_bitmap(int adapter, int phba_port)
{
    // The port number comes from the firmware.
    if (!is_adapter_number(adapter) || !is_physical_port(phba_port))
        return Driver::none;
    const uint8_t served_by = kova_glob.port_bitmap[adapter][phba_port];
    if (served_by & PROTOCOL_BIT_ISCSI)
        return Driver::iscsi;
    return served_by & PROTOCOL_BIT_NIC ? Driver::nic : Driver::none;
}

Address address_through(node* n, Driver driver)
{
    return {.tw_port_number = get_port_number(n),
            .domain = static_cast<uint8_t>(get_domain_id(n)),
            .phba_port = static_cast<uint8_t>(get_phba_port_number(n)),
            .driver = driver,
            .adapter = get_tw_instance(n)};
}

Address function_address(node* n)
{
    return address_through(n, driver_of(function_of(n)));
}

Address port_address(node* n)
{
    return address_through(n, get_port_bitmap(get_tw_instance(n), get_phba_port_number(n)));
}

Address port_address(node* n, Driver driver)
{
    node* const adapter = adapter_of(n);
    node* const on_port = function_on_port(adapter, driver, get_phba_port_number(n));
    Address address = address_through(n, driver);
    address.tw_port_number = get_port_number(on_port ? on_port : get_first_instance(adapter, function_class(driver)));
    return address;
}

std::optional<Address> reference_address(node* n)
{
    node* const function = reference_function(n);
    if (!function)
        return std::nullopt;
    return function_address(function);
}

std::optional<Address> adapter_address(node* n)
{
    std::optional<Address> address = reference_address(n);
    if (address)
        address->phba_port = 0;
    return address;
}

bool is_managed(const Address& address)
{
    return is_port_number(address.tw_port_number) && port_table(address.driver).is_managed(address.tw_port_number);
}

ChipType get_tw_type(node* n)
{
    const std::optional<Value> text = read_property(reference_function(n), "PCI/DeviceID");
    const std::optional<uint32_t> device_id = text ? whole_number(text->c_str(), 16) : std::nullopt;
    if (!device_id) {
        kova_set_last_status(KOVA_STATUS_FAILED_GET_TWTYPE, "Failed to get the controller type.");
        return chip_undetermined;
    }

    switch (chip_kind_of(*device_id)) {
    case ChipKind::tidewell2:
        return chip_tidewell2;
    case ChipKind::tidewell3:
        return chip_tidewell3;
    case ChipKind::korrin:
        return chip_korrin;
    case ChipKind::orvale:
        return chip_orvale;
    case ChipKind::unknown:
        break;
    }
    return chip_other;
}
