/*
 * Answers the commands with which a driver asks what adapter it is talking to. The constructor
 * takes the serial number and firmware version from the board and registers the handlers, which
 * build each reply afresh from the members and the board, so a member changed between two commands
 * shows in the next reply. The running version and the one on flash are kept apart until reboot()
 * copies the second over the first.
 */
#include "sim/firmware/identity.h"

#include "wire/controller.h"

namespace sim {
namespace {

const TopicRegistration<Identity> registration;

constexpr uint32_t mode_raw_ethernet = 1U << 1;
constexpr uint32_t mode_iscsi_initiator = 1U << 4;
constexpr uint32_t capability_rss = 1U << 1;

constexpr uint16_t link_down_timeout_s = 20;
constexpr uint16_t longest_cdb = 16;
constexpr uint32_t connections_per_engine = 128;

struct VersionAnswer {
    char active[32];
    char on_flash[32];
};

} // namespace

// Members are initialised in the order the class declares them, so version_on_flash can copy
// active_version, which is declared before it. Swapping those declarations would make it read a
// string that does not exist yet.
Identity::Identity(Firmware& firmware)
    : serial_number(firmware.board().serial_number()),
      active_version(firmware.board().firmware_version),
      version_on_flash(active_version),
      function_caps(capability_rss),
      board_(firmware.board())
{
    firmware.handle(op::common::get_controller_attributes, this, &Identity::get_attributes);
    firmware.handle(op::common::get_firmware_version, this, &Identity::get_version);
    firmware.handle(op::common::query_firmware_config, this, &Identity::get_configuration);
}

void Identity::reboot()
{
    active_version = version_on_flash;
}

// The bus, the device and the driver's version are left out: only the driver that carries the command knows them.
Status Identity::get_attributes(Command& command) const
{
    // Fields not named here start as zero, and the texts are filled in below. A board with both
    // NIC and iSCSI gets supported_modes 0x12, from 1 << 1 and 1 << 4.
    MGMT_CONTROLLER_ATTRIBUTES answer{
        .hba_attribs = {.supported_modes = (board_.has(Protocol::nic) ? mode_raw_ethernet : 0) |
                                           (board_.has(Protocol::iscsi) ? mode_iscsi_initiator : 0),
                        .default_extended_timeout = default_extended_timeout_s,
                        .max_cdblength = longest_cdb,
                        .asic_revision = board_.asic_revision,
                        .hba_port_count = board_.ports,
                        .default_link_down_timeout = link_down_timeout_s,
                        .iscsi_ver_min_max = iscsi_versions,
                        .multifunction_device = 1,
                        .hba_status = health,
                        .max_domains_supported = 1,
                        .phy_port = command.function.port,
                        .asic_generation = board_.asic_generation},
        .pci_vendor_id = PCI_VENDOR_NORVANE,
        .pci_device_id = board_.device_id(command.function),
        .pci_sub_vendor_id = PCI_VENDOR_NORVANE,
        .pci_sub_system_id = board_.subsystem_id,
        .pci_function_number = command.function.number,
        .netfilters = net_queues,
    };
    answer.hba_attribs.functionalities_supported = functionalities;
    MGMT_HBA_ATTRIBUTES& texts = answer.hba_attribs;
    set_text(texts.manufacturer_name, "Norvane Corporation");
    set_text(texts.controller_model_number, board_.model);
    set_text(texts.controller_description, board_.description);
    set_text(texts.controller_serial_number, serial_number);
    set_text(texts.firmware_version_string, active_version);
    set_text(texts.fw_on_flash_version_string, version_on_flash);
    set_text(texts.ncsi_version_string, ncsi_version);
    set_text(texts.bios_version_string, bios_version);
    set_text(texts.redboot_version_string, boot_code_version);
    return command.reply(answer);
}

Status Identity::get_version(Command& command) const
{
    // Both arrays start as zero, so whatever set_text leaves unwritten goes out as zero bytes.
    VersionAnswer answer{};
    set_text(answer.active, active_version);
    set_text(answer.on_flash, version_on_flash);
    return command.reply(answer);
}

Status Identity::get_configuration(Command& command) const
{
    // The protocol is that of the function that sent the command, so functions of one adapter can
    // get different answers: an iSCSI function sees 128 on both engines, another sees 0.
    const bool iscsi = command.function.protocol == Protocol::iscsi;
    const TW_ULP_FW_CFG engine{.sq_count = iscsi ? connections_per_engine : 0};
    // The generation goes above the low eight bits of asic_revision: generation 3 with revision 2
    // is sent as 0x302.
    return command.reply_what_fits(TW_FW_CFG{
        .asic_revision = uint32_t{board_.asic_generation} << 8 | board_.asic_revision,
        .phys_port = command.function.port,
        .function_mode = function_mode,
        .ulp = {engine, engine},
        .function_caps = function_caps,
    });
}

} // namespace sim
