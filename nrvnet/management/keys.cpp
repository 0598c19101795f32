// The key-values of an uplink: queue ids, the link policy of its virtual functions, firmware dumps and error recovery.
#include "nrvnet/management/keys.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/management/in_flight.h"
#include "nrvnet/text.h"
#include "wire/management.h"

// Registers a set of text keys with the platform's management API under the uplink's name, and
// answers reads and writes of them. Registration hands over the adapter's address as a cookie, and
// the callbacks that do work turn it back into a pointer. Keys for queue ids, firmware dumps and
// recovery timers run inside nrvnet_serveKey, which admits them as in-flight calls. The link
// policy keys instead refuse to work while I/O is quiesced, and hold reset_lock. Setters parse
// numbers from a bounded copy of the value; getters write text into the caller's buffer.
#define NRVNET_KEY_ENTRY(text) NRVNET_MODULE_TRACE(NRVNET_DBG_MGMT, 3, text)

namespace {

// A template only: nrvnet_registerKeys copies it and replaces the name with that of the uplink
// before use.
constexpr vmk_MgmtApiSignature nrvnetKeyValSig{
    .version = MGMT_INTERFACE_VERSION, .name = {"NRVNET_KEYVAL"}, .vendor = {"Norvane"}};

// A setter looks at no more of its value than fits here.
using nrvnet_keyValue = char[64];

// Both limits are inclusive and in minutes: up to 1440 is a day, up to 4320 three days. The timers
// are stored in 16 bits, so a new maximum must stay within 65535.
constexpr int MIN_TIMER_MINUTES = 10;
constexpr int MAX_LOAD_TIMER_MINUTES = 1440;
constexpr int MAX_RECOVERY_TIMER_MINUTES = 4320;

// Compared with a value parsed in base 16, so the text "10" means 16 and matches neither option.
constexpr long DUMP_GENERATE = 1;
constexpr long DUMP_DELETE = 2;

// By nrvnet_vfLinkPolicy.
constexpr struct {
    // The row's position is the policy number that users type and that vfCfg stores. The table's
    // size is also the range check, so a new policy needs its row at exactly that index.
    const char* name;
    nrvnet_logicalLink link;
} nrvnet_vfLinkState[] = {
    {"Follow Physical Link", {.up = true, .followPhysical = true}},
    {"Always Up", {.up = true}},
    {"Always Down", {.up = false}},
};

// Reverses the cast made in nrvnet_registerKeys. A zero cookie gives null, which callers must test
// for.
nrvnet_adapter* nrvnet_adapterOfCookie(uint64_t cookie)
{
    return reinterpret_cast<nrvnet_adapter*>(cookie);
}

// The frame of the keys that a quiesce waits for. They succeed whatever their work makes of the value.
template <typename Work>
vmk_Status nrvnet_serveKey(uint64_t cookie, const char* value, Work work)
{
    nrvnet_adapter* adapter = nrvnet_adapterOfCookie(cookie);
    if (!adapter)
        return VMK_BUSY;
    // The object has to live until the return, so that the call counts as in flight for as long as
    // the work touches the adapter.
    const nrvnet_inFlight inFlight{*adapter};
    if (!inFlight.admitted())
        return VMK_BUSY;
    // A null value skips the work and still reports VMK_OK, so the work may use the buffer without
    // a check of its own.
    if (value)
        work(*adapter);
    return VMK_OK;
}

// The buffer must be non-null and hold VMK_MGMT_KEY_STRING_SIZE bytes, since no length comes with
// it. The returned writer goes on after the leading newline.
nrvnet_textWriter nrvnet_startValue(char* value)
{
    nrvnet_textWriter text{{value, VMK_MGMT_KEY_STRING_SIZE}};
    text.print("\n");
    return text;
}

// No end pointer is kept, so text after the number is ignored: "15 min" in base 10 gives 15. Text
// without digits gives 0, which both the dump options and the timer ranges reject.
long nrvnet_parseValue(const char* value, int base)
{
    nrvnet_keyValue copy;
    nrvnet_copyText(copy, value);
    return vmk_Strtol(copy, nullptr, base);
}

vmk_Status nrvnet_getQids(uint64_t cookie, char* value)
{
    NRVNET_KEY_ENTRY("Entry ...");
    return nrvnet_serveKey(cookie, value, [&](nrvnet_adapter& adapter) {
        nrvnet_textWriter text = nrvnet_startValue(value);
        text.print("mcc_q_id = 0x%x\n", adapter.mcc.q.id.get());
        text.print("mcc_cq_id = 0x%x\n", adapter.mcc.cq.id.get());
        // One index picks the event queue and the receive and transmit objects beside it, and each
        // turn adds six lines.
        for (uint32_t ring = 0; ring < adapter.numEqs; ++ring) {
            const nrvnet_rxObj& rxo = adapter.rxObjs[ring];
            const nrvnet_txObj& txo = adapter.txObjs[ring];
            text.print("Ring[%d]: rx_if_id = 0x%x\n", ring, rxo.ifId);
            text.print("Ring[%d]: eq_id = 0x%x\n", ring, adapter.eqObjs[ring].q.id.get());
            text.print("Ring[%d]: rx_q_id = 0x%x\n", ring, rxo.q.id.get());
            text.print("Ring[%d]: rx_cq_id = 0x%x\n", ring, rxo.cq.id.get());
            text.print("Ring[%d]: tx_q_id = 0x%x\n", ring, txo.q.id.get());
            text.print("Ring[%d]: tx_cq_id = 0x%x\n", ring, txo.cq.id.get());
        }
    });
}

// The platform wants both directions of every key.
vmk_Status nrvnet_getNothing(uint64_t, char*)
{
    NRVNET_KEY_ENTRY("Entry ...");
    return VMK_OK;
}

// Stands in for the setter of the read-only keys: a write is accepted, changes nothing and reports
// success.
vmk_Status nrvnet_setNothing(uint64_t, const char*)
{
    NRVNET_KEY_ENTRY("Entry ...");
    return VMK_OK;
}

vmk_Status nrvnet_setFwDump(uint64_t cookie, const char* value)
{
    // The caller gets VMK_OK even for an unknown option or a failed dump, so the log is the place
    // to look for the outcome.
    return nrvnet_serveKey(cookie, value, [&](nrvnet_adapter& adapter) {
        const long option = nrvnet_parseValue(value, 16);
        if (option == DUMP_GENERATE)
            nrvnet_generateKorrinDump(adapter);
        else if (option == DUMP_DELETE)
            nrvnet_cmdDeleteObject(adapter, NRVNET_DUMP_OBJECT);
        else
            NRVNET_ERR(adapter, "Invalid option %d, valid option 1 or 2\n", static_cast<int>(option));
    });
}

// The member pointer selects which timer to set, so both setters share the parsing and the lower
// limit. A value out of range is logged and leaves the old setting in place.
vmk_Status nrvnet_setTimer(uint64_t cookie, const char* value, nrvnet_relaxed<uint16_t> nrvnet_adapter::*timer,
                           int most)
{
    return nrvnet_serveKey(cookie, value, [&](nrvnet_adapter& adapter) {
        const long minutes = nrvnet_parseValue(value, 10);
        // The test is made on the long, before the cast to 16 bits. Otherwise 65546 would wrap to
        // 10 and pass.
        if (minutes >= MIN_TIMER_MINUTES && minutes <= most)
            adapter.*timer = static_cast<uint16_t>(minutes);
        else
            NRVNET_ERR(adapter, "Value %d not within Range %d-%d\n", static_cast<int>(minutes), MIN_TIMER_MINUTES,
                       most);
    });
}

vmk_Status nrvnet_getTpeTsDL(uint64_t cookie, char* value)
{
    NRVNET_KEY_ENTRY("Entry ...");
    return nrvnet_serveKey(cookie, value, [&](nrvnet_adapter& adapter) {
        nrvnet_startValue(value).print("Required Time since Driver Load for UE Recovery = %d mins\n",
                                       adapter.tpeTsDrvrLoad.get());
    });
}

// Accepts 10 to 1440 minutes, and the getter above shows the new value at once.
vmk_Status nrvnet_setTpeTsDL(uint64_t cookie, const char* value)
{
    return nrvnet_setTimer(cookie, value, &nrvnet_adapter::tpeTsDrvrLoad, MAX_LOAD_TIMER_MINUTES);
}

vmk_Status nrvnet_getTpeTsLR(uint64_t cookie, char* value)
{
    NRVNET_KEY_ENTRY("Entry ...");
    return nrvnet_serveKey(cookie, value, [&](nrvnet_adapter& adapter) {
        nrvnet_startValue(value).print(
            "Required Time since Last Successful UE Recovery to try Next UE Recovery = %d mins\n",
            adapter.tpeTsLastRecovery.get());
    });
}

vmk_Status nrvnet_setTpeTsLR(uint64_t cookie, const char* value)
{
    return nrvnet_setTimer(cookie, value, &nrvnet_adapter::tpeTsLastRecovery, MAX_RECOVERY_TIMER_MINUTES);
}

vmk_Status nrvnet_getTpeRS(uint64_t cookie, char* value)
{
    NRVNET_KEY_ENTRY("Entry ...");
    return nrvnet_serveKey(cookie, value, [&](nrvnet_adapter& adapter) {
        // Whole minutes, rounded down: 90 seconds shows as 1.
        const auto minutesSince = [](uint64_t ms) { return (vmk_TimerGetMS() - ms) / NRVNET_MS_PER_MINUTE; };
        // Read once, so that the number printed and the test below agree even if a recovery ends
        // in between.
        const uint32_t recoveries = adapter.recoveryCount;
        nrvnet_textWriter text = nrvnet_startValue(value);
        text.print("Time since Driver load = %ld mins\n", minutesSince(adapter.loadTimeMs));
        text.print("Number of Successful UE Recoveries = %d\n", recoveries);
        // The code and time of the last recovery mean nothing until there has been one, so these
        // lines are left out at zero.
        if (recoveries != 0) {
            text.print("Last Successful Recovery UE Code = 0x%x\n", adapter.lastRecoveredCode.get());
            text.print("Time since Last Successful UE Recovery = %ld mins\n", minutesSince(adapter.lastRecoveryMs));
        }
    });
}

// The link policies are there only while I/O runs.
nrvnet_adapter* nrvnet_runningAdapter(uint64_t cookie, const char* value)
{
    // Null stands for a missing adapter, a missing value or quiesced I/O. Both callers answer it
    // with VMK_OK and do nothing.
    nrvnet_adapter* adapter = nrvnet_adapterOfCookie(cookie);
    return adapter && value && !adapter->state.has(NRVNET_STATE_IO_QUIESCED) ? adapter : nullptr;
}

vmk_Status nrvnet_getVfLinkState(uint64_t cookie, char* value)
{
    constexpr char rule[] = "----------------------------------------\n";
    NRVNET_KEY_ENTRY("nrvnet_getVfLinkState");
    const nrvnet_adapter* adapter = nrvnet_runningAdapter(cookie, value);
    if (!adapter)
        return VMK_OK;

    // The setter takes the same lock, so no policy changes while the table is being printed.
    const nrvnet_semaGuard guard{adapter->reset_lock};
    nrvnet_textWriter text = nrvnet_startValue(value);
    text.print("%s: Link state details VFs\n", adapter->name());
    text.print("%s  VF Num   VF Link Status           \n%s", rule, rule);
    // Without virtual functions the loop below has no turns, but the instructions are still
    // printed.
    if (adapter->numVfs == 0)
        text.print("<<     No VFs found on %s     >>\n", adapter->name());
    for (int vf = 0; vf < adapter->numVfs; ++vf) {
        // As an unsigned number a negative policy becomes very large, so the one comparison with
        // the table's size catches it too.
        const auto state = static_cast<unsigned>(adapter->vfCfg[vf].linkPolicy);
        text.print("   %3d       %d (%s)\n", vf + 1, state,
                   state < std::size(nrvnet_vfLinkState) ? nrvnet_vfLinkState[state].name : "Invalid State");
    }
    text.print("%s\n"
               "Instruction to change (Set) VF_Link_State:\n"
               "\t-k VF_Link_State -s \"<VF_Num> <VF_Link_State>\"\n"
               "\tWhere ..\n"
               "\t\t<VF_Num> = VF Number\n"
               "\t\t<VF_Link_State> = \n"
               "\t\t\t 0 = Follow Physical Link\n"
               "\t\t\t 1 = Always Up\n"
               "\t\t\t 2 = Always Down\n",
               rule);
    return VMK_OK;
}

// Virtual functions count from 1, as their domains do.
vmk_Status nrvnet_setVfLinkPolicy(nrvnet_adapter& adapter, long number, long state)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_MGMT, 0, "vf_num = %d, vf_link_state = %d", static_cast<int>(number),
                 static_cast<int>(state));
    // Checked before the number is used as an index or narrowed to 8 bits. With four functions, 1
    // to 4 pass and reach entries 0 to 3.
    if (number < 1 || number > adapter.numVfs) {
        NRVNET_ERR(adapter, "Invalid VF number %d (num_vfs_enabled: %d)", static_cast<int>(number), adapter.numVfs);
        return VMK_FAILURE;
    }
    // std::ssize is signed, so the comparison with a long stays signed. With three rows, 0 to 2
    // pass.
    if (state < 0 || state >= std::ssize(nrvnet_vfLinkState)) {
        NRVNET_ERR(adapter,
                   "Invalid VF State %d for VF num %d\nSupported options are ...\n\t\t 0 = Follow Physical Link\n"
                   "\t\t 1 = Always Up\n\t\t 2 = Always Down\n",
                   static_cast<int>(state), static_cast<int>(number));
        return VMK_FAILURE;
    }

    nrvnet_vfCfg& vf = adapter.vfCfg[number - 1];
    const auto policy = static_cast<nrvnet_vfLinkPolicy>(state);
    // Setting the current policy again succeeds without a command to the firmware.
    if (policy == vf.linkPolicy)
        return VMK_OK;
    const int status =
        nrvnet_setLogicalLinkProperties(adapter, nrvnet_vfLinkState[state].link, static_cast<uint8_t>(number));
    // Recorded only once the command succeeded. After a failure the getter keeps showing the old
    // policy, and a retry is not cut short by the comparison above.
    if (status == 0)
        vf.linkPolicy = policy;
    return status;
}

vmk_Status nrvnet_setVfLinkState(uint64_t cookie, const char* value)
{
    NRVNET_KEY_ENTRY("nrvnet_setVfLinkState");
    nrvnet_adapter* adapter = nrvnet_runningAdapter(cookie, value);
    if (!adapter)
        return VMK_OK;
    // Only the change is refused on this chip; the getter has no such test.
    if (adapter->chip.isTidewell2()) {
        NRVNET_ERR(*adapter, "Can not change VF Link State for TW2");
        return VMK_FAILURE;
    }

    nrvnet_keyValue copy;
    nrvnet_copyText(copy, value);
    char* rest = nullptr;
    // For "2 1" the first parse gives 2 and leaves `rest` at " 1", from which the second gives 1,
    // so the second virtual function becomes Always Up. With no second number the state parses as
    // 0, Follow Physical Link.
    const long number = vmk_Strtol(copy, &rest, 10);
    const nrvnet_semaGuard guard{adapter->reset_lock};
    return nrvnet_setVfLinkPolicy(*adapter, number, vmk_Strtol(rest, nullptr, 10));
}

bool nrvnet_always(const nrvnet_adapter&)
{
    return true;
}

// The setter generates its dump with nrvnet_generateKorrinDump, so the key is offered on that chip
// alone.
bool nrvnet_takesDumps(const nrvnet_adapter& adapter)
{
    return adapter.chip.isKorrin();
}

// Function 0 decides on recovery for the whole chip.
bool nrvnet_leadsRecovery(const nrvnet_adapter& adapter)
{
    // Evaluated when the keys are registered, so a later change of tpe_recovery adds or removes
    // none.
    return tpe_recovery && adapter.pciFuncNum == 0;
}

// One row per key, added in this order. `offered` decides per adapter whether the key exists, and
// `logName` appears only in the error message, where it can differ from the key's real name.
constexpr struct {
    const char* name;
    vmk_MgmtKeyGetFn get;
    vmk_MgmtKeySetFn set;
    bool (*offered)(const nrvnet_adapter&);
    const char* logName;
} nrvnet_keys[] = {
    {"Q_IDs", nrvnet_getQids, nrvnet_setNothing, nrvnet_always, "Q_IDs Key-Value"},
    {"VF_Link_State", nrvnet_getVfLinkState, nrvnet_setVfLinkState, nrvnet_always, "VF_Link_State Key-Value"},
    {"FirmwareDump", nrvnet_getNothing, nrvnet_setFwDump, nrvnet_takesDumps, "FirmwareDump"},
    {"TpeTsDrvrLoad", nrvnet_getTpeTsDL, nrvnet_setTpeTsDL, nrvnet_leadsRecovery, "TpeTsBoot Key-Value"},
    {"TpeTsLastRecovery", nrvnet_getTpeTsLR, nrvnet_setTpeTsLR, nrvnet_leadsRecovery, "TpeTsLastRecovery Key-Value"},
    {"TpeRecoverySummary", nrvnet_getTpeRS, nrvnet_setNothing, nrvnet_leadsRecovery, "TpeRecoverySummary Key-Value"},
};

} // namespace

void nrvnet_registerKeys(nrvnet_adapter& adapter)
{
    // A local copy, because the constant is shared by all uplinks and each needs its own name in
    // it.
    vmk_MgmtApiSignature signature = nrvnetKeyValSig;
    nrvnet_copyText(signature.name.string, adapter.uplinkName);
    const vmk_MgmtProps properties{.module = nrvnetDriver.moduleId,
                                   .heap = nrvnetDriver.heap,
                                   .signature = &signature,
                                   .handleCookie = reinterpret_cast<uint64_t>(&adapter)};
    if (const vmk_Status status = vmk_MgmtInit(&properties, &adapter.kvMgmtHandle)) {
        // Leaves null as the sign that there is no management handle.
        adapter.kvMgmtHandle = nullptr;
        NRVNET_ERR(adapter, "Initialization of Key-Value with mgmt failed status:0x%x", status);
        return;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Initialization of Key-Value with mgmt succeeded");

    for (const auto& key : nrvnet_keys) {
        if (!key.offered(adapter))
            continue;
        if (const vmk_Status status =
                vmk_MgmtAddKey(adapter.kvMgmtHandle, VMK_MGMT_KEY_TYPE_STRING, key.name, key.get, key.set)) {
            NRVNET_ERR(adapter, "Adding of %s with mgmt failed status: 0x%x", key.logName, status);
            // Keys added before the failure stay, and so does the handle.
            return;
        }
    }
}
