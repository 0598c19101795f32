// Loads the plug-in as the platform does, gives the initiator an address, adds a static target and logs in; then gives
// the initiator its second address and logs in again, as a user who mends a mistyped address would. It prints the
// answer of each login with the library's last status, and the sessions that the target then lists.
//
// usage: mend_address LIBRARY TARGET-NAME PORTAL-ADDRESS OWN-ADDRESS MENDED-ADDRESS
#include "kova_api.h"
#include "plugin_entries.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static IMA_IP_ADDRESS ipv4(const char* text)
{
    IMA_IP_ADDRESS address = {.ipv4Address = IMA_TRUE};
    if (inet_pton(AF_INET, text, address.ipAddress) != 1)
        exit(2);
    return address;
}

static void set_own_address(IMA_OID phba, const char* text)
{
    const IMA_IP_ADDRESS address = ipv4(text);
    CALL(IMA_VMW_SetNetworkPortalIpAddress, phba, &address, 0, IMA_VMW_ADDRESS_ADD, NULL);
}

static void log_in(IMA_OID target)
{
    const IMA_STATUS status = ENTRY(IMA_VMW_AddSession)(target, target, NULL, NULL);
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE] = "";
    ENTRY(KOVA_get_last_status)(&code, message);

    IMA_OID_LIST* sessions;
    CALL(IMA_GetSessionOidList, target, &sessions);
    printf("login %#x, last status %d, %u sessions\n", status, code, sessions->oidCount);
    CALL(IMA_FreeMemory, sessions);
}

int main(int argc, char** argv)
{
    if (argc != 6 || !load_plugin(argv[1]))
        return 2;
    const IMA_OID phba = first_phba();
    const IMA_OID lhba = first_lhba();

    set_own_address(phba, argv[4]);
    IMA_STATIC_DISCOVERY_TARGET target = {.targetAddress.hostnameIpAddress.id.ipAddress = ipv4(argv[3])};
    if (mbstowcs(target.targetName, argv[2], IMA_NODE_NAME_SIZE) == (size_t)-1)
        return 2;
    IMA_OID added;
    CALL(IMA_AddStaticDiscoveryTarget, lhba, target, &added);
    IMA_OID_LIST* list;
    CALL(IMA_GetTargetOidList, lhba, &list);
    const IMA_OID listed = first_of(list);

    log_in(listed);
    set_own_address(phba, argv[5]);
    log_in(listed);
    ENTRY(IMA_VMW_PluginCleanup)();
    return dlclose(plugin);
}
