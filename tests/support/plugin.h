// A client of the IMA plug-in, and the records that its calls take.
#pragma once

#include "ima.h"
#include "sim/ip.h"
#include "tests/support/iscsi.h"

#include <gmock/gmock.h>

#define EXPECT_IMA_OK(call) EXPECT_EQ(call, IMA_STATUS_SUCCESS)
#define ASSERT_IMA_OK(call) ASSERT_EQ(call, IMA_STATUS_SUCCESS)
#define EXPECT_IMA_REFUSED(call) EXPECT_EQ(call, IMA_ERROR_INVALID_PARAMETER)

inline constexpr IMA_OWNER_ID owner_id = 7;
inline constexpr char trace_path[] = "/tmp/ima.log";

bool operator==(const IMA_OID& a, const IMA_OID& b);
std::ostream& operator<<(std::ostream& stream, const IMA_OID& oid);

using Oids = std::vector<IMA_OID>;

// The ids that a call lists. It must succeed.
Oids listed(IMA_STATUS (*call)(IMA_OID_LIST**));
Oids listed(IMA_STATUS (*call)(IMA_OID, IMA_OID_LIST**), IMA_OID oid);

// The record that a call fills. It must succeed. What it does not write reads as `unwritten` bytes.
inline constexpr uint8_t unwritten = 0xA5;

template <typename Record>
Record filled(IMA_STATUS (*call)(IMA_OID, Record*), IMA_OID oid)
{
    Record record;
    memset(&record, unwritten, sizeof record);
    EXPECT_IMA_OK(call(oid, &record));
    return record;
}

// The extension that lies in a record's reserved bytes.
template <typename Extension, typename Record>
Extension extension_of(const Record& record)
{
    Extension extension;
    memcpy(&extension, record.reserved, sizeof extension);
    return extension;
}

IMA_IP_ADDRESS ima_address(const sim::Ip& address);
std::string text_of(const IMA_IP_ADDRESS& address);
IMA_TARGET_ADDRESS target_address(const sim::Ip& address, uint16_t port = 0);
IMA_STATIC_DISCOVERY_TARGET static_target(const std::string& name, const sim::Ip& address, uint16_t port = 0);

inline IMA_STATUS add_session(IMA_OID oid)
{
    return IMA_VMW_AddSession(oid, {}, nullptr, nullptr);
}

// Keeps the plug-in initialised for as long as it lives. The ids are those of the first iSCSI function.
class Plugin {
public:
    explicit Plugin(Host& host);
    Plugin(const Plugin&) = delete;
    ~Plugin();

    // Cleans up and initialises again. The model is built anew unless a Library holds it too.
    void restart();

    // Each must succeed.
    IMA_OID add_discovery_address(const sim::Ip& address, uint16_t port = 0) const;
    IMA_OID add_static_target(const std::string& name, const sim::Ip& address, uint16_t port = 0) const;

    Oids targets() const { return listed(IMA_GetTargetOidList, lhba); }
    Oids sessions() const { return listed(IMA_GetSessionOidList, lhba); }

    IMA_OID phba{};
    IMA_OID lhba{};
    IMA_OID lnp{};
    IMA_OID pnp{};
    IMA_OID network_portal{};

private:
    void open();
};

// The plug-in on one Orvale adapter.
struct PluginTest : testing::Test {
    // Serves the disk on two portals, with the group tags 1 and 2.
    sim::MemoryTarget& serve_two_portals(const char* first = disk_address, const char* second = "192.0.2.11");

    // The addresses of the firmware's sessions that are logged in.
    std::vector<std::string> logged_in_at();

    Host host{board(ChipKind::orvale)};
    Plugin plugin{host};
};
