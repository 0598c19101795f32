// The class of a controller, under which everything of one adapter lives.
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/controller_groups.h"
#include "kova-backend/hm_data/handlers/attributes.h"
#include "kova-backend/hm_data/handlers/cim.h"
#include "kova-backend/hm_data/handlers/dumps.h"
#include "kova-backend/hm_data/handlers/firmware_update.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/personality.h"
#include "kova-backend/hm_data/handlers/profile_actions.h"
#include "kova-backend/hm_data/handlers/vpd.h"

namespace schema {
namespace {

constexpr Child segment(const char* name, property_function* handler = handle_internal_property)
{
    return string(
        name, read_only, {0, 256}, "", handler,
        "This property is a hex dump of the segment of FRUVPD data retrieved from a Veltrix controller by KOVA.");
}

// Reading the first segment fills all of them.
constexpr Child fru_vpd_rows[] = {
    segment("FRUVPDData0", handle_fru_vpd_data),
    segment("FRUVPDData1"),
    segment("FRUVPDData2"),
    segment("FRUVPDData3"),
    segment("FRUVPDData4"),
    segment("FRUVPDData5"),
    segment("FRUVPDData6"),
    segment("FRUVPDData7"),
    segment("FRUVPDData8"),
    segment("FRUVPDData9"),
    segment("FRUVPDData10"),
};

constexpr Child nic_cim_rows[] = {
    string("PortControllerName", read_only, {0, 128}, "", handle_PortControllerName,
           "This property defines the label by which the Controller is known."),
    string("ControllerType", read_only, {0, 32}, "", handle_ControllerType,
           "This property specifies the  type or model of the port controller."),
    string("ProtocolSupported", read_only, {0, 32}, "", handle_ProtocolSupported,
           "This property specifies the protocol used by the Controller to access controlled Devices."),
    integer("MaxSupportedController", read_only, {0, 8}, "0", handle_MaxSupportedController,
            "Thi sproperty represnets the maximum number of directly addressable entities that are supported by this "
            "Controller."),
};

constexpr Parameter set_personality_params[] = {
    list_param("NewPersonality", required, {3, 5}, "NIC,iSCSI,FCoE",
               "The personality that the adapter is to run: NIC, iSCSI or FCoE."),
};

constexpr Child personality_rows[] = {
    list("CurrentPersonality", read_only, {3, 7}, "iSCSI", "NIC,iSCSI,FCoE,Illegal", handle_internal_property,
         "This property indicates the current personality of the adapter. With NIC, every enabled function is a "
         "NIC/TOE function. With iSCSI or FCoE, one function on each port runs that protocol and the other enabled "
         "functions are NIC functions."),
    string("AvailablePersonalities", read_only, {3, 14}, "NIC", handle_internal_property,
           "This property lists the personalities that the adapter can run."),
    list("ConfiguredPersonality", read_only, {3, 6}, "NIC", "NIC,iSCSI,FCoE", handle_ConfiguredPersonality,
         "This property indicates the personality that the adapter will be running upon reboot."),
    command("SetPersonality", do_SetPersonality, set_personality_params,
            "This command changes the personality of the adapter, where the adapter permits it."),
};

constexpr Child oem_rows[] = {
    string("NorvaneSerialNumber", read_only, {1, 12}, "Unknown", handle_internal_property,
           "This property indicates the Norvane Serial Number."),
    string("OEMSerialNumber", read_only, {1, 24}, "Unknown", handle_internal_property,
           "This property indicates the OEM Serial Number."),
    integer("PersonalityManagementWord", read_only, {0, INT32_MAX}, "0", handle_internal_property,
            "This property controls the allowable protocols (NIC/TOE/iSCSI/FCoE etc) that can be configured on an "
            "adapter."),
};

constexpr Parameter pci_dump_params[] = {
    file_param("PCIDumpFileName", "The file that receives the dump."),
};

constexpr Parameter core_dump_params[] = {
    file_param("CoreDumpFileName", "The file that receives the core dump."),
    list_param("CoreDumpString", optional, {4, 9}, "live,Dead,Test,Test live,Test Dead",
               "The kind of core dump: live, Dead, Test, Test live or Test Dead. The default is live."),
};

constexpr Parameter cli_dump_params[] = {
    file_param("CliOutputFileName", "The file that receives the output."),
    string_param("FWCliString", required, {2, 255}, "The command line that the firmware is to run."),
};

constexpr Parameter upgrade_params[] = {
    file_param("UFIFileName", "The path of the UFI image file."),
};

constexpr Parameter factory_defaults_params[] = {
    integer_param("ProfileId", optional, {0, 256}, "The number of the profile to reset. 0 means the active profile."),
};

constexpr Child controller_rows[] = {
    list("IsSecureJumperEnabled", read_only, {4, 5}, "N/A", "True,False", handle_IsSecureJumperEnabled,
         "This property indicates whether the secure jumper of the adapter is enabled. It is N/A on an adapter that "
         "has none."),
    list("Panoryx", read_only, {7, 8}, "Disabled", "Enabled,Disabled", handle_Panoryx,
         "This property indicates whether the adapter is managed by the Panoryx management application. It is N/A on "
         "an adapter that does not report this."),
    list("AdvancedMode", settable, {7, 8}, "Enabled", "Enabled,Disabled", handle_AdvancedMode,
         "This property specifies the AdvancedMode setting of the adapter. It is applicable to TW3 adapters only and "
         "is N/A on others."),
    list("ControllerStatus", read_only, {4, 5}, "Alive", "Alive,Dead", handle_ControllerStatus,
         "This property indicates whether the controller firmware is alive or dead."),
    including(link_reconfiguration_group),
    fixed_group("FRUVPD", fru_vpd_rows,
                "This group contains the FRU vital product data of the Veltrix controller. Because of KOVA size "
                "limitations, this data is separated into the segments FRUVPDData0 to FRUVPDData10."),
    including(channel_management_group),
    string("Manufacturer", read_only, {1, 32}, "0", handle_internal_property,
           "This property names the manufacturer of the Veltrix controller."),
    string("ModelNumber", read_only, {1, 32}, "1", handle_internal_property,
           "This property specifies the model number of the Veltrix controller."),
    string("Description", read_only, {1, 64}, "0", handle_internal_property,
           "This property describes the Veltrix controller."),
    string("SerialNumber", read_only, {1, 32}, "1", handle_internal_property,
           "This property specifies the serial number of the Veltrix controller, which is typically one of its MAC "
           "addresses."),
    string("Capabilities", read_only, {1, 128}, "Unknown", handle_internal_property,
           "This property specifies which capabilities are enabled on the Veltrix controller, as recorded in its "
           "serial EEPROM. Possible capabilities are NIC, TOE, iSCSInitiator, iSCSITarget, FCoEInitiator, FCoETarget."),
    string("ActiveFirmwareVersion", read_only, {5, 32}, "5", handle_tw_controller_properties,
           "This property specifies the firmware version that is currently operational on the Veltrix controller."),
    string("FirmwareVersionOnFlash", read_only, {5, 32}, "5", handle_tw_controller_properties,
           "This property specifies the firmware version that is stored in flash. It becomes active after the next "
           "restart."),
    string("BIOSVersion", read_only, {5, 32}, "5", handle_tw_controller_properties,
           "This property specifies the BIOS version which is currently operational on the Veltrix controller."),
    string("BootCodeVersion", read_only, {5, 32}, "5", handle_tw_controller_properties,
           "This property specifies the boot code version which is currently operational on the Veltrix controller."),
    list("FirmwareStatus", read_only, {6, 8}, "Unknown", "Working,Degraded,Critical,Failed,Unknown",
         handle_tw_controller_properties,
         "This property indicates the status of the Veltrix firmware. This field will return Working if the firmware "
         "is in a properly operating state."),
    string("FCoEUniversalVersion", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the FCoE Universal Version."),
    string("FCoEx86BIOSVersion", read_only, {0, 32}, "", handle_tw_controller_additional_properties,
           "This property specifies the FCoE x86 BIOSVersion of the Veltrix controller."),
    string("FCoEEFIVersion", read_only, {0, 32}, "", handle_tw_controller_additional_properties,
           "This property specifies the FCoE EFI Version of the Veltrix controller."),
    string("FCoEFCODEVersion", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the FCoE FCODE Version of the Veltrix controller."),
    string("UEFIBIOSVersion", read_only, {0, 32}, "", handle_tw_controller_additional_properties,
           "This property specifies the UEFI BIOS Version of the Veltrix controller."),
    string("UEFINICVersion", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the UEFI NIC Version of the Veltrix controller."),
    string("UEFIFCODEVersion", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the UEFI FCODE Version of the Veltrix controller."),
    string("UEFISCSIVersion", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the UEFI SCSI Version of the Veltrix controller."),
    string("PXEBIOSVersion", read_only, {0, 32}, "0", handle_internal_property,
           "This property specifies the PXE BIOS Version of the Veltrix controller."),
    string("PHYFirmwareVersion", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the PHYFirmwareVersion of the Veltrix controller."),
    string("PHYConfigurationId", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
           "This property specifies the PHYCRC of the Veltrix controller."),
    integer("TidewellOnDieTemperature", read_only, {45, 125}, "45", handle_tw_temperature,
            "This property specifies Veltrix's on-chip temperature in degrees centigrade, to the nearest degree."),
    string(
        "IPLFileName", read_only, {0, 32}, "0", handle_tw_controller_additional_properties,
        "This property specifies IPL file name for VX3100 only. For VX2100 this property will be enumerated as N/A."),
    string("PCIExpressLinkSpeed", read_only, {0, 5}, "0", handle_PCIExpressLinkSpeed,
           "This property specifies the current PCI-Express LinkSpeed."),
    string("PCIExpressBusWidth", read_only, {0, 5}, "0", handle_PCIExpressBusWidth,
           "This property specifies the current PCI-Express BusWidth."),
    string("FFVName", settable, {4, 32}, "0", handle_FFVName, "This property specifies the FFVName."),
    including(profile_management_group),
    fixed_group("NICCIM", nic_cim_rows, "This group reflects the nic properties of the adapter."),
    command("RetrieveVeltrixPCIDump", do_RetrieveVeltrixPCIDump, pci_dump_params,
            "This command retrieves the full flash content of Veltrix controller."),
    command("RetrieveVeltrixCoreDump", do_RetrieveVeltrixCoreDump, core_dump_params,
            "This command retrieves a core dump of Veltrix controller."),
    command("RetrieveFwCliData", do_RetrieveFwCliData, cli_dump_params,
            "This command retrieves firmware cli dump of Veltrix controller."),
    command("UpgradeFlashROM", do_UpgradeFlashROM, upgrade_params,
            "This command writes a firmware image to the flash of the Veltrix controller. The new firmware becomes "
            "active after a system restart."),
    command("ResetFactoryDefaults", do_ResetFactoryDefaults, factory_defaults_params,
            "This command restores the persistent resource descriptors of one profile to their factory values. The "
            "change takes effect when that profile is selected and the device is reset or power-cycled."),
    command(
        "EraseAllConfiguration", do_EraseAllConfiguration,
        "This command resets all settings of the Veltrix controller to their factory defaults. A reboot is required."),
    fixed_group("Personality", personality_rows, "This group reflects the personality of the adapter."),
    fixed_group("OEM", oem_rows, "This group corresponds to the OEM."),
    including(ncsi_group),
    including(ext_fat_data_group),
    including(event_log_group),
    including(fat_data_group),
    including(diagnostics_group),
};

constexpr Class controller_class{"Tidewell", 16, controller_rows,
                                 "This group instance corresponds to a single Veltrix controller in this host."};

} // namespace
} // namespace schema

node* initialize_Tidewell(node* parent, const Origin& origin)
{
    return build_instance(schema::controller_class, parent, origin);
}
