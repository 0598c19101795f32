// The firmware commands that the driver sends for itself, one function each.
//
// All return 0, the firmware's status (1 to 255), or a status of the driver's: -VMK_BUSY when the card is in error or
// the ring is full, -VMK_NO_MEMORY, -VMK_BAD_PARAM for a request that does not fit its command, and those of the waits.
// Outputs are written only on success. A domain is 0 for the function itself and n for its virtual function n - 1.
//
// Each group says how its commands wait. Only those that poll may be sent by a caller that cannot sleep.
#pragma once

#include "nrvnet/adapter.h"
#include "wire/nic_commands.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The session with the firmware, and the function's identity: through the mailbox.
int nrvnet_cmdFwInit(nrvnet_adapter& adapter);
int nrvnet_cmdFwClean(nrvnet_adapter& adapter);
int nrvnet_cmdResetFunction(nrvnet_adapter& adapter);
int nrvnet_cmdQueryFwCfg(nrvnet_adapter& adapter); // -1 for an ASIC that the driver does not support
int nrvnet_cmdGetCntlAttributes(nrvnet_adapter& adapter);
int nrvnet_cmdCheckFunctionCap(nrvnet_adapter& adapter);
int nrvnet_cmdIntrSet(nrvnet_adapter& adapter, bool enable);
int nrvnet_cmdEnableVF(nrvnet_adapter& adapter, uint8_t domain);

// Settings of the function: these poll.
using nrvnet_versionText = char[32];
int nrvnet_cmdGetFwVer(nrvnet_adapter& adapter, nrvnet_versionText& running, nrvnet_versionText* onFlash = nullptr);
int nrvnet_cmdSetQos(nrvnet_adapter& adapter, uint32_t bitsPerSecond, uint8_t domain);
int nrvnet_cmdSetFnPrivileges(nrvnet_adapter& adapter, uint32_t mask, uint8_t domain);
int nrvnet_cmdGetFnPrivileges(nrvnet_adapter& adapter, uint32_t& mask, uint8_t domain); // 0 after a failure
int nrvnet_cmdSetUeRecovery(nrvnet_adapter& adapter);

// Profiles and resources: through the mailbox, but a profile is read by polling once the MCC queue exists.
enum class nrvnet_profileView : uint8_t { limits, modifiable };
int nrvnet_cmdGetProfileConfig(nrvnet_adapter& adapter, uint8_t domain, nrvnet_profileView view, nrvnet_resources& res);
int nrvnet_cmdSetProfileConfig(nrvnet_adapter& adapter, std::span<const std::byte> descriptors, uint32_t count,
                               uint8_t version, uint8_t domain);
int nrvnet_cmdSetSriovConfig(nrvnet_adapter& adapter, uint16_t numVfs, const nrvnet_resources& pool);
int nrvnet_cmdGetFuncConfig(nrvnet_adapter& adapter, nrvnet_resources& res);
int nrvnet_getConfigResources(nrvnet_adapter& adapter);
int nrvnet_cmdGetActiveProfile(nrvnet_adapter& adapter, uint16_t& profileId);

// Queues: through the mailbox, but receive queues are made and unmade by polling. A create gives the ring its id and
// marks it created; a destroy leaves the ring's record alone.
struct nrvnet_cqOptions {
    bool solicitedEvent = false;
    bool noDelay = false;
    uint8_t coalescingWatermark = 0;
};

enum class nrvnet_queueType : uint8_t { eq = 1, cq, txq, rxq, mccq };

int nrvnet_cmdEqCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& eq, uint32_t interruptRate);
int nrvnet_cmdCqCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& cq, const nrvnet_queueInfo& eq,
                       nrvnet_cqOptions options);
int nrvnet_cmdMccqCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& mccq, const nrvnet_queueInfo& cq);
int nrvnet_cmdTxqCreate(nrvnet_adapter& adapter, nrvnet_txObj& txo, uint32_t ifId);
int nrvnet_cmdRxqCreateUseMcc(nrvnet_adapter& adapter, nrvnet_queueInfo& rxq, uint16_t cqId, uint32_t fragSize,
                              uint16_t maxFrameSize, uint32_t ifId, bool rss, uint8_t& rssId);
int nrvnet_cmdRxqDestroy(nrvnet_adapter& adapter, const nrvnet_queueInfo& rxq);
int nrvnet_cmdQDestroy(nrvnet_adapter& adapter, const nrvnet_queueInfo& ring, nrvnet_queueType type);
// Does not wait for the firmware.
int nrvnet_cmdModifyEqd(nrvnet_adapter& adapter, std::span<const EqDelay> delays);

// Interfaces and their addresses: through the mailbox. Only an interface that is given a MAC gets a PMAC id.
int nrvnet_cmdIfCreate(nrvnet_adapter& adapter, uint32_t capFlags, uint32_t enableFlags, uint32_t& ifId, uint8_t domain,
                       const nrvnet_mac* mac = nullptr, uint32_t* pmacId = nullptr);
int nrvnet_cmdIfDestroy(nrvnet_adapter& adapter, uint32_t ifId, uint8_t domain);
int nrvnet_cmdMacAddrQuery(nrvnet_adapter& adapter, nrvnet_mac& mac, uint8_t type, bool permanent, uint16_t ifId);
// `active` asks for an active MAC id, and tells whether the list has one; if it has, no MAC is given.
int nrvnet_cmdGetMacFromList(nrvnet_adapter& adapter, nrvnet_mac& mac, bool& active, uint8_t domain);
int nrvnet_getPermMac(nrvnet_adapter& adapter, nrvnet_mac& mac);

// Filters that sleep. `tenant` says that the interface carries a VXLAN filter, as the V1 delete does.
int nrvnet_cmdPmacAdd(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t ifId, uint32_t& pmacId, uint8_t domain,
                      bool tenant = false);
int nrvnet_cmdPmacMigrate(nrvnet_adapter& adapter, uint32_t fromIfId, uint32_t toIfId, uint32_t pmacId, uint8_t domain);
int nrvnet_cmdPmacDel(nrvnet_adapter& adapter, uint32_t ifId, uint32_t pmacId, uint8_t domain);
int nrvnet_cmdPmacDelV1(nrvnet_adapter& adapter, uint32_t ifId, uint32_t pmacId, uint8_t domain);
int nrvnet_cmdSetMacList(nrvnet_adapter& adapter, std::span<const nrvnet_mac> macs, uint8_t domain);
int nrvnet_cmdVlanConfig(nrvnet_adapter& adapter, uint32_t ifId, std::span<const uint16_t> vlanIds, bool untagged,
                         bool promiscuous, uint8_t domain);
int nrvnet_cmdConfigRSS(nrvnet_adapter& adapter, uint32_t ifId, uint16_t rssFlags, std::span<const uint8_t> key,
                        std::span<const uint8_t> table);
// Making a tunnel interface takes only the first of the ids.
int nrvnet_cmdManageIfaceFiltersCreate(nrvnet_adapter& adapter, TenantOperation operation, uint32_t tunnelIfId,
                                       uint32_t tenantIfId = 0, const nrvnet_mac& mac = {}, uint32_t vxlanId = 0,
                                       uint32_t* filterId = nullptr);
int nrvnet_cmdManageIfaceFiltersDelete(nrvnet_adapter& adapter, uint32_t ifId, uint32_t filterId);

// Filters that poll.
int nrvnet_cmdAddIfQueueFilter(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t ifId, uint32_t& filterId,
                               uint8_t domain, uint16_t queueId);
int nrvnet_cmdDelIfQueueFilter(nrvnet_adapter& adapter, uint32_t ifId, uint32_t filterId, uint8_t domain);
int nrvnet_cmdRxfFilterConfig(nrvnet_adapter& adapter, uint32_t ifId, uint32_t flagsMask, uint32_t flags);
int nrvnet_cmdSetHswConfig(nrvnet_adapter& adapter, uint16_t pvid, uint8_t domain, uint32_t ifId);

// The link and the port: these poll.
struct nrvnet_logicalLink {
    bool up = false;
    bool followPhysical = false;
    bool optionValid = false;
    bool optionOn = false;
};

// Into physLinkUp and physLinkSpeed, unless a link event came meanwhile.
int nrvnet_cmdLinkStatusQuery(nrvnet_adapter& adapter, uint8_t domain = 0);
int nrvnet_cmdGetPortSpeed(nrvnet_adapter& adapter, uint8_t port, uint16_t& cableLength, uint16_t& speed);
int nrvnet_cmdSetFlowControl(nrvnet_adapter& adapter, bool txPause, bool rxPause);
int nrvnet_setLogicalLinkProperties(nrvnet_adapter& adapter, nrvnet_logicalLink link, uint8_t domain);
int nrvnet_cmdGetPhyInfo(nrvnet_adapter& adapter);
int nrvnet_cmdReadTransreceiverData(nrvnet_adapter& adapter); // into transceiver
int nrvnet_cmdSetEmiCanceller(nrvnet_adapter& adapter, bool enable);
// The buffer has room for a header and MagicWolParams. The command takes it over.
int nrvnet_cmdEnableMagicWol(nrvnet_adapter& adapter, const nrvnet_mac& mac, nrvnet_dmaBuffer& buffer);

// The link and the port: these sleep.
int nrvnet_cmdGetPortSpeedAsync(nrvnet_adapter& adapter, uint8_t port, uint16_t& cableLength, uint16_t& speed);
int nrvnet_cmdSetPortSpeedV1(nrvnet_adapter& adapter, uint8_t port, uint16_t speed);
int nrvnet_cmdGetFlowControl(nrvnet_adapter& adapter, uint32_t& txPause, uint32_t& rxPause);
int nrvnet_cmdGetAcpiWolCap(nrvnet_adapter& adapter); // into wolCap, through the mailbox
// Logs what the last port event said of the optics.
void nrvnet_checkSFPs(nrvnet_adapter& adapter);

// Reads the firmware's counters into `hwStats` with the chip's own command, and sleeps meanwhile. Returns -VMK_BUSY at
// once while another query is pending.
int nrvnet_refreshStats(nrvnet_adapter& adapter);

// Logs, dumps and other stored data: these sleep, but for the delete. A read never writes beyond `out`.
inline constexpr char NRVNET_DUMP_OBJECT[] = "/dbg/dump.bin"; // Korrin keeps its dump here
inline constexpr uint32_t NRVNET_DUMP_START = 4; // the other chips keep theirs in the FAT log, from here on
int nrvnet_cmdGetFatRegLen(nrvnet_adapter& adapter, uint32_t& length);
int nrvnet_cmdGetFatRegs(nrvnet_adapter& adapter, uint32_t offset, std::span<uint8_t> out);
int nrvnet_cmdGetFwDumpLen(nrvnet_adapter& adapter, uint32_t& length, const char* objectName);
int nrvnet_cmdGetFwDump(nrvnet_adapter& adapter, uint32_t offset, std::span<uint8_t> out, const char* objectName);
int nrvnet_cmdDeleteObject(nrvnet_adapter& adapter, const char* objectName);
int nrvnet_cmdReadEeprom(nrvnet_adapter& adapter, uint32_t offset, std::span<uint8_t> out);
void nrvnet_generateKorrinDump(nrvnet_adapter& adapter);

// Runs a command of the RoCE driver's, header and all, and puts the response in its place; the room must suffice.
int nrvnet_roceMccCmd(nrvnet_adapter& adapter, void* command, uint32_t length, const char* name, uint8_t* status,
                      uint8_t* additionalStatus, bool poll);
