// The configuration regions in flash. An input is the content of every region, and each operation that reads or edits
// one meets it afresh.
#include "fuzz/rig.h"
#include "fuzz/target.h"
#include "sim/firmware/iscsi/boot.h"
#include "wire/nic_regions.h"

namespace {

constexpr IscsiRegion iscsi_regions[] = {iscsi_initiator_region, iscsi_boot_region};
constexpr const char* nic_regions[] = {"/nicdata/Port0/Partition1/Region1", "/nicdata/Port0/Partition2/Region1"};

const std::string boot_mark = target0 + "/Session0/iSCSIBoot";
// Declared ahead of the list below, which copies it, since objects in one file are initialised in
// order.
const Operation mark_for_boot{Operation::Kind::set, boot_mark, "True"};

// The regions are overwritten before each entry, so none builds on an earlier one: the read of the
// boot mark meets the input, not the True just set.
const Operation uses_of_regions[] = {
    {Operation::Kind::read, iscsi_function + "/MPIOEnabled"},
    {Operation::Kind::set, iscsi_function + "/MPIOEnabled", "True"},
    mark_for_boot,
    {Operation::Kind::read, boot_mark},
    {Operation::Kind::set, target0 + "/LUN1/BootLUN", "True"},
    {Operation::Kind::read, target0 + "/LUN1/BootLUN"},
    {Operation::Kind::set, boot_mark, "False"},
    {Operation::Kind::run, "Tidewell0/ProfileManagement/SetFactoryDefaults"},
};

std::vector<Bytes> seeds(ChipKind chip)
{
    const Rig& on = rig(small_board(chip));
    auto& boot = on.firmware.topic<sim::IscsiBoot>();
    // The mark is set before the regions are read, so the first two seeds hold what the simulated
    // firmware has after that edit.
    mark_for_boot.perform(on.library);

    // The head's length counts the value alone, and the region header's length the whole record: a
    // 4-byte head and a 6-byte value would give 6 and 10.
    const NIC_MAC_TLV mac{.head = {tlv_nic_mac, sizeof mac - sizeof mac.head}, .value = {2, 0, 0, 0, 0, 1}};
    return {boot.region(0, iscsi_initiator_region), boot.region(0, iscsi_boot_region),
            input_of(ISCSI_OBJ_RGN_HEADER{.length = sizeof mac}, sim::bytes_of(mac))};
}

void run(ChipKind chip, Input input)
{
    const Rig& on = rig(small_board(chip));
    const Bytes content(input.rest().begin(), input.rest().end());
    for (const Operation& operation : uses_of_regions) {
        // Both kinds of region get the same bytes, so an iSCSI seed is also tried as NIC data, and
        // the reverse.
        for (const IscsiRegion number : iscsi_regions)
            on.firmware.topic<sim::IscsiBoot>().region(0, number) = content;
        for (const char* name : nic_regions)
            on.firmware.topic<sim::Objects>().contents[name] = content;
        operation.perform(on.library);
    }
}

} // namespace

const Target flash_region_target{"flash-regions", seeds, run};
