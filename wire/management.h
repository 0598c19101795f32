// nrvnet's management interface: its name, its callbacks and their records.
//
// A 32-bit caller and the 64-bit driver share these byte for byte, so they hold no pointer and no `long`.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t MGMT_INTERFACE_VERSION = 0x01000000;
inline constexpr char MGMT_INTERFACE_VENDOR[] = "norvane";
inline constexpr char NRVNET_MGMT_INTERFACE_NAME[] = "nrvnetMgmtToKernel";
inline constexpr uint64_t NRVNET_MGMT_COOKIE = 0;

inline constexpr size_t MGMT_PCI_NAME_SIZE = 16;
inline constexpr size_t MGMT_DEVICE_NAME_SIZE = 32;
inline constexpr size_t MGMT_PASSTHROUGH_SIZE = 65536;

enum NRVNET_MGMT_CB_TYPES : uint32_t {
    NRVNET_CB_GET_PRIV_STATS = 16,
    NRVNET_CB_ENUMERATE_SBDF = 17,
    NRVNET_CB_PASSTHROUGH = 18,
    NRVNET_CB_DRV_INFO = 19,
    NRVNET_CB_CIM_GET_LINK_STATE = 20,
    NRVNET_CB_CIM_GET_LINK_STATUS = 21,
    NRVNET_CB_CIM_GET_DRVR_INFO = 22,
    NRVNET_CB_CIM_GET_WOL = 23,
    NRVNET_CB_CIM_GET_COALESCE_PARAMS = 24,
    NRVNET_CB_CIM_GET_PERM_MAC = 25,
    NRVNET_CB_CIM_GET_STAT_COUNT = 26,
    NRVNET_CB_CIM_GET_STAT_STRINGS = 27,
    NRVNET_CB_CIM_GET_STATS = 28,
    NRVNET_CB_GET_FAT_DUMP_SIZE = 29,
    NRVNET_CB_GET_FAT_DUMP = 30,
    NRVNET_CB_GET_SET_DBG_MASK = 31,
    NRVNET_CB_ENUMERATE_SBDF_V1 = 32,
    NRVNET_CB_KORRIN_READ_PCI_CFG = 33,
    NRVNET_CB_GET_PRIV_STATS_V1 = 34,
    NRVNET_CB_MAX = 35,
};

// The first parameter of every callback.
struct nrvnet_mgmtReq {
    char pciDeviceName[MGMT_PCI_NAME_SIZE]; // padded with NULs
    uint32_t op;
    uint32_t length;
    uint32_t status; // from the driver: 0 when the function was found
};
static_assert(sizeof(nrvnet_mgmtReq) == 28);

// The `op` with which NRVNET_CB_GET_SET_DBG_MASK sets the mask; any other reads it.
inline constexpr uint32_t NRVNET_MGMT_OP_SET = 2;

struct nrvnet_mgmtSbdfRow {
    char pciDeviceName[MGMT_PCI_NAME_SIZE];
    char uplinkName[MGMT_DEVICE_NAME_SIZE];
};

struct nrvnet_mgmtSbdf {
    nrvnet_mgmtSbdfRow sbdfInfo[32];
    uint32_t num_elements;
};
static_assert(sizeof(nrvnet_mgmtSbdf) == 1540);

struct nrvnet_mgmtSbdfV1 {
    nrvnet_mgmtSbdfRow sbdfInfo[800];
    uint32_t num_elements;
};
static_assert(sizeof(nrvnet_mgmtSbdfV1) == 38404);

// One firmware command on the way in, and its response on the way out.
struct nrvnet_mgmtPassthrough {
    uint8_t buf[MGMT_PASSTHROUGH_SIZE];
};

struct [[gnu::packed]] nrvnet_mgmtVfInfo {
    uint8_t mac[6];
    uint16_t vlan_id;
    uint16_t qos_link_speed; // in units of 10 Mbps
    uint8_t link_status;
    uint8_t pad;
};

struct [[gnu::packed]] nrvnet_mgmtDrvInfo {
    uint8_t number_vfs;
    nrvnet_mgmtVfInfo vfInfo[64];
    uint8_t link_down_reason;
    uint8_t logical_link_status;
    uint16_t mtu;
    uint32_t rsvd1;
    uint32_t rsvd2;
    uint32_t rsvd3;
};
static_assert(sizeof(nrvnet_mgmtDrvInfo) == 785);

struct nrvnet_mgmtKorrinReadCfg {
    uint32_t offset;
    uint32_t data_length; // below 256
    uint8_t pci_data[256];
};
static_assert(sizeof(nrvnet_mgmtKorrinReadCfg) == 264);

struct [[gnu::packed]] nrvnet_mgmtLinkMode {
    uint32_t speed; // Mbps
    uint32_t duplex;
};

struct [[gnu::packed]] nrvnet_mgmtLinkStatus {
    nrvnet_mgmtLinkMode current;
    nrvnet_mgmtLinkMode supported[16];
    uint32_t numSupported;
    uint8_t port;
    uint8_t transceiver;
    uint8_t fullDuplex;
    uint8_t rsvd[24];
};
static_assert(sizeof(nrvnet_mgmtLinkStatus) == 167);

struct nrvnet_mgmtDriverStrings {
    char driver[32];
    char version[32];
    char firmwareVersion[32];
    char moduleInterface[32];
    uint8_t rsvd[64];
};
static_assert(sizeof(nrvnet_mgmtDriverStrings) == 192);

inline constexpr uint32_t NRVNET_MGMT_WOL_MAGIC_PACKET = 0x20;

struct nrvnet_mgmtWolState {
    uint32_t supported;
    uint32_t enabled;
    uint8_t rsvd[16];
};
static_assert(sizeof(nrvnet_mgmtWolState) == 24);

struct nrvnet_mgmtCoalesceParams {
    uint32_t rxUsecs;
    uint32_t rsvd0;
    uint32_t txUsecs;
    uint32_t rsvd1;
};
static_assert(sizeof(nrvnet_mgmtCoalesceParams) == 16);

struct nrvnet_mgmtPermMac {
    uint8_t mac[6];
};

inline constexpr size_t NRVNET_MGMT_MAX_STATS = 1200;

struct nrvnet_mgmtStatStrings {
    uint32_t count;
    char names[NRVNET_MGMT_MAX_STATS][42];
};
static_assert(sizeof(nrvnet_mgmtStatStrings) == 50404);

struct [[gnu::packed]] nrvnet_mgmtStatValues {
    uint32_t count;
    uint64_t values[NRVNET_MGMT_MAX_STATS];
};
static_assert(sizeof(nrvnet_mgmtStatValues) == 9604);

struct nrvnet_mgmtStatsText {
    char text[12288];
};

struct nrvnet_mgmtStatsTextV1 {
    char text[32768];
};

// Offsets count from 4: a dump of size S lies at 4 to 4 + S.
struct nrvnet_mgmtFatDump {
    uint8_t data[64000];
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(nrvnet_mgmtFatDump) == 64008);

// Which way a parameter is copied. The values are the platform's.
enum class MgmtDirection : uint32_t { in = 0, out = 1, in_out = 2 };

// A callback's second parameter. The first is always the request, copied both ways.
struct MgmtCallbackShape {
    uint32_t id;
    uint32_t size;
    MgmtDirection direction;
};

inline constexpr MgmtCallbackShape nrvnet_mgmtCallbackShapes[] = {
    {NRVNET_CB_GET_PRIV_STATS, sizeof(nrvnet_mgmtStatsText), MgmtDirection::out},
    {NRVNET_CB_ENUMERATE_SBDF, sizeof(nrvnet_mgmtSbdf), MgmtDirection::out},
    {NRVNET_CB_PASSTHROUGH, sizeof(nrvnet_mgmtPassthrough), MgmtDirection::in_out},
    {NRVNET_CB_DRV_INFO, sizeof(nrvnet_mgmtDrvInfo), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_LINK_STATE, sizeof(uint32_t), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_LINK_STATUS, sizeof(nrvnet_mgmtLinkStatus), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_DRVR_INFO, sizeof(nrvnet_mgmtDriverStrings), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_WOL, sizeof(nrvnet_mgmtWolState), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_COALESCE_PARAMS, sizeof(nrvnet_mgmtCoalesceParams), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_PERM_MAC, sizeof(nrvnet_mgmtPermMac), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_STAT_COUNT, sizeof(uint32_t), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_STAT_STRINGS, sizeof(nrvnet_mgmtStatStrings), MgmtDirection::out},
    {NRVNET_CB_CIM_GET_STATS, sizeof(nrvnet_mgmtStatValues), MgmtDirection::out},
    {NRVNET_CB_GET_FAT_DUMP_SIZE, sizeof(uint32_t), MgmtDirection::out},
    {NRVNET_CB_GET_FAT_DUMP, sizeof(nrvnet_mgmtFatDump), MgmtDirection::in_out},
    {NRVNET_CB_GET_SET_DBG_MASK, sizeof(uint32_t), MgmtDirection::in_out},
    {NRVNET_CB_ENUMERATE_SBDF_V1, sizeof(nrvnet_mgmtSbdfV1), MgmtDirection::out},
    {NRVNET_CB_KORRIN_READ_PCI_CFG, sizeof(nrvnet_mgmtKorrinReadCfg), MgmtDirection::in_out},
    {NRVNET_CB_GET_PRIV_STATS_V1, sizeof(nrvnet_mgmtStatsTextV1), MgmtDirection::out},
};
static_assert(sizeof(nrvnet_mgmtCallbackShapes) / sizeof(MgmtCallbackShape) ==
              NRVNET_CB_MAX - NRVNET_CB_GET_PRIV_STATS);
