// The physical HBAs, one for each iSCSI function, with their ports, and the firmware download.
#include "ima/codeset.h"
#include "ima/objects.h"
#include "ima/trace.h"

#include <cstdlib>

using namespace ima;

namespace {

enum class Form { standard, platform };

struct HardwareVersion {
    const char* description_part;
    const char* version;
    bool platform_only;
};

constexpr HardwareVersion hardware_versions[] = {
    {"VXm3100", "Rivozozer 3", false},
    {"VXm2100", "Rivozozer 2", false},
    {"VXm5100", "Orvale", false},
    {"VXm51", "Orvale", true},
};

constexpr IMA_VMW_PHBA_RESERVED phba_capabilities{
    .adapterHeaderDigestSettable = IMA_TRUE,
    .targetHeaderDigestSettable = IMA_TRUE,
    .adapterDataDigestSettable = IMA_TRUE,
    .targetDataDigestSettable = IMA_TRUE,
};

constexpr double megabits_per_gigabit = 1000;

// Lists what `gather(found, function)` finds in each iSCSI function of each adapter.
IMA_STATUS list_across_functions(IMA_OBJECT_TYPE listed, IMA_OID_LIST** list, void (*gather)(OidList&, Node))
{
    if (!list)
        return IMA_ERROR_INVALID_PARAMETER;

    Walk walk;
    OidList found(walk, listed, IMA_STATUS_ERROR);
    for (const Node adapter : Kova_Get_Child_Tags(walk.at(KOVA_ROOT_TAG), "Tidewell"))
        for (const Node function : instances_if_any(adapter, "iSCSIPhysicalHBA"))
            gather(found, function);
    found.hand_over(*list);
    return walk.ok() ? IMA_STATUS_SUCCESS : IMA_STATUS_ERROR;
}

void add_function(OidList& found, Node function)
{
    found.add(function);
}

// A logical HBA that cannot say is left out too.
void add_enabled(OidList& found, const Instances& logical_hbas)
{
    for (const Node logical_hba : logical_hbas) {
        Walk probe;
        const char initial = *GetKovaPropertyVal(probe.at(logical_hba.tag()), "Enabled").c_str();
        if (probe.ok() && initial != 'F' && initial != 'f')
            found.add(logical_hba);
    }
}

const char* hardware_version(const Text& description, Form form)
{
    for (const HardwareVersion& row : hardware_versions)
        if (description.contains(row.description_part) && (form == Form::platform || !row.platform_only))
            return row.version;
    return "N/A";
}

void describe_adapter(Node adapter, Form form, IMA_PHBA_PROPERTIES& properties)
{
    const Text description = GetKovaPropertyVal(adapter, "Description");
    widen(adapter, description, properties.description);
    widen(adapter, hardware_version(description, form), properties.hardwareVersion);

    // A serial number that cannot be converted is left empty.
    Sample_Iscsi_ToWide(properties.serialNumber, GetKovaPropertyVal(adapter, "SerialNumber").c_str());
    read_wide(adapter, "ActiveFirmwareVersion", properties.firmwareVersion);
    read_wide(adapter, "BIOSVersion", properties.optionRomVersion);

    // The first function speaks for all.
    const Node function = adapter.group("iSCSIPhysicalHBA0");
    properties.maximumCdbLength = GetKovaPropertyVal(function, "MaxCDBLength").number();
    read_wide(adapter, "Manufacturer", properties.vendor);
    read_wide(adapter, "ModelNumber", properties.model);
    read_wide(function.group("Driver"), "DriverName", properties.driverName);
    read_wide(function.group("Driver"), "DriverVersion", properties.driverVersion);
}

IMA_STATUS get_phba_properties(const IMA_OID& oid, Form form, IMA_PHBA_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::phba, [&](const Object& function) {
        describe_adapter(function.parent(), form, *properties);
        if (!function.ok())
            return;
        properties->supportedUlps = IMA_ULP_SCSI;
        properties->bidirectionalTransfersSupported = IMA_TRUE;
        properties->isInitiator = IMA_TRUE;
        properties->usingTcpOffloadEngine = IMA_TRUE;
        properties->usingIscsiOffloadEngine = IMA_TRUE;
        if (form == Form::platform)
            memcpy(properties->reserved, &phba_capabilities, sizeof phba_capabilities);
    });
}

// "10Gb" or "100Mb" in megabits per second. A text that does not start with a number, such as "Unknown", gives 0.
IMA_UINT transfer_rate(const Text& speed)
{
    char* unit = nullptr;
    const double number = strtod(speed.c_str(), &unit);
    unit += strspn(unit, " ");
    const bool in_megabits = Text(std::string_view(unit, strnlen(unit, strlen("Mb")))).is_caseless("Mb");
    const double rate = in_megabits ? number : number * megabits_per_gigabit;
    return rate > 0 && rate <= UINT32_MAX ? static_cast<IMA_UINT>(rate) : 0;
}

IMA_STATUS get_pnp_properties(const IMA_OID& oid, Form form, IMA_PNP_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::pnp, [&](const Object& port) {
        properties->associatedPhbaOid = oid_of(IMA_OBJECT_TYPE_PHBA, port.function());
        properties->currentTransferRate = transfer_rate(GetKovaPropertyVal(port, "PortSpeed"));
        properties->maximumTransferRate = transfer_rate(GetKovaPropertyVal(port, "PortMaxSpeed"));
        properties->maximumFrameSize = GetKovaPropertyVal(port, "MaxMTUSize").number();

        const Text mac = GetKovaPropertyVal(port, "MACAddress");
        for (size_t i = 0; i < std::size(properties->macAddress); ++i)
            properties->macAddress[i] = static_cast<IMA_BYTE>(mac.field('-', i).number(16));
        properties->macAddressSettable = IMA_FALSE;

        // The port has no device name of its own.
        if (form == Form::platform)
            memset(properties->reserved, 0, sizeof IMA_VMW_PNP_RESERVED::osDeviceName);
    });
}

} // namespace

IMA_STATUS IMA_GetPhbaOidList(IMA_OID_LIST** list)
{
    return list_across_functions(IMA_OBJECT_TYPE_PHBA, list, add_function);
}

IMA_STATUS IMA_GetLnpOidList(IMA_OID_LIST** list)
{
    return list_across_functions(IMA_OBJECT_TYPE_LNP, list, add_function);
}

IMA_STATUS IMA_GetLhbaOidList(IMA_OID_LIST** list)
{
    return list_across_functions(IMA_OBJECT_TYPE_LHBA, list, [](OidList& found, Node function) {
        add_enabled(found, instances_if_any(function, "LogicalHBA"));
    });
}

IMA_STATUS IMA_VMW_GetLhbaOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    const auto gather = [](Node function, OidList& found) {
        add_enabled(found, Kova_Get_Child_Tags(function, "LogicalHBA"));
    };
    return list_from(oid, type::phba, IMA_OBJECT_TYPE_LHBA, list, gather, IMA_STATUS_ERROR);
}

IMA_STATUS IMA_VMW_GetLnpOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_from(oid, type::phba | type::lnp | type::pnp, IMA_OBJECT_TYPE_LNP, list,
                     [](const Object& object, OidList& found) { found.add(object.network().parent()); });
}

IMA_STATUS IMA_GetPnpOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_from(oid, type::phba | type::lnp, IMA_OBJECT_TYPE_PNP, list, [](const Object& object, OidList& found) {
        found.add(object.network().group("NICConfiguration"));
    });
}

IMA_STATUS IMA_GetPhbaProperties(IMA_OID oid, IMA_PHBA_PROPERTIES* properties)
{
    return get_phba_properties(oid, Form::standard, properties);
}

IMA_STATUS IMA_VMW_GetPhbaProperties(IMA_OID oid, IMA_PHBA_PROPERTIES* properties)
{
    return get_phba_properties(oid, Form::platform, properties);
}

IMA_STATUS IMA_GetPhbaStatus(IMA_OID oid, IMA_PHBA_STATUS* status)
{
    if (!status)
        return IMA_ERROR_INVALID_PARAMETER;
    *status = IMA_PHBA_STATUS_WORKING;
    return with_object(oid, type::phba, [&](Node function) {
        const Text firmware = GetKovaPropertyVal(function.parent(), "FirmwareStatus");
        if (function.ok() && !firmware.is_caseless("Working"))
            *status = IMA_PHBA_STATUS_FAILED;
    });
}

// An image file says itself what it holds, so all image types are treated alike.
IMA_STATUS IMA_PhbaDownload(IMA_OID oid, IMA_PHBA_DOWNLOAD_IMAGE_TYPE imageType, const IMA_WCHAR* fileName)
{
    ppdebug(" IMA_PhbaDownload %d\n", static_cast<int>(oid.objectType));
    if (!fileName)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::phba, [&](Node function) {
        if (imageType > IMA_DOWNLOAD_IMAGE_TYPE_BOOT_CODE)
            return function.note(IMA_ERROR_INVALID_PARAMETER);
        const Command upgrade = function.parent().command("UpgradeFlashROM");
        const Text path = narrow(function, fileName);
        if (!function.ok())
            return;

        ppdebug("params in upgrade flash rom is %s\n", path.c_str());
        const KOVA_status_t result = upgrade.attempt({path});
        ppdebug("after  KOVA_do_action  status is %d\n", result);

        // The update has results of its own, which must not reach the caller as if they were IMA statuses.
        if (result != KOVA_STATUS_SUCCESS)
            function.note(KOVA_STATUS_FAILURE);
    });
}

IMA_STATUS IMA_GetPnpProperties(IMA_OID oid, IMA_PNP_PROPERTIES* properties)
{
    return get_pnp_properties(oid, Form::standard, properties);
}

IMA_STATUS IMA_VMW_GetPnpProperties(IMA_OID oid, IMA_PNP_PROPERTIES* properties)
{
    return get_pnp_properties(oid, Form::platform, properties);
}

IMA_STATUS IMA_GetLnpProperties(IMA_OID, IMA_LNP_PROPERTIES*)
{
    return IMA_ERROR_NOT_SUPPORTED;
}

IMA_STATUS IMA_VMW_GetLnpProperties(IMA_OID, IMA_LNP_PROPERTIES*)
{
    return IMA_ERROR_NOT_SUPPORTED;
}
