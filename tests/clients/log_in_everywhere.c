// Loads the plug-in as the platform does, adds static targets, each portal as its own static target, and logs in twice
// on the first target or on the logical HBA. It prints the answer of each login with the library's last status, and
// then each target with the addresses of its sessions.
//
// usage: log_in_everywhere LIBRARY target|lhba NAME@IPV4-ADDRESS[:PORT]...
#include "kova_api.h"
#include "plugin_entries.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void add_static_target(IMA_OID lhba, char* described)
{
    char* const at = strchr(described, '@');
    if (!at)
        exit(2);
    *at = '\0';
    char* const colon = strchr(at + 1, ':');
    IMA_STATIC_DISCOVERY_TARGET target = {.targetAddress.hostnameIpAddress.id.ipAddress.ipv4Address = IMA_TRUE};
    if (colon) {
        *colon = '\0';
        target.targetAddress.portNumber = (IMA_UINT16)atoi(colon + 1);
    }
    if (inet_pton(AF_INET, at + 1, target.targetAddress.hostnameIpAddress.id.ipAddress.ipAddress) != 1 ||
        mbstowcs(target.targetName, described, IMA_NODE_NAME_SIZE) == (size_t)-1)
        exit(2);
    IMA_OID added;
    CALL(IMA_AddStaticDiscoveryTarget, lhba, target, &added);
}

static void log_in(IMA_OID oid)
{
    const IMA_STATUS status = ENTRY(IMA_VMW_AddSession)(oid, oid, NULL, NULL);
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE] = "";
    ENTRY(KOVA_get_last_status)(&code, message);
    printf("login %#x, last status %d\n", status, code);
}

static void print_target(IMA_OID oid)
{
    IMA_TARGET_PROPERTIES target;
    IMA_OID_LIST* sessions;
    CALL(IMA_GetTargetProperties, oid, &target);
    CALL(IMA_GetSessionOidList, oid, &sessions);
    printf("%ls:", target.name);
    for (IMA_UINT i = 0; i < sessions->oidCount; ++i) {
        IMA_OID_LIST* connections;
        IMA_VMW_CONNECTION_STATUS status;
        char address[INET_ADDRSTRLEN];
        CALL(IMA_GetConnectionOidList, sessions->oids[i], &connections);
        CALL(IMA_VMW_GetConnectionStatus, first_of(connections), &status);
        printf(" %s", inet_ntop(AF_INET, status.connectAddress.ipAddress, address, sizeof address));
    }
    putchar('\n');
    CALL(IMA_FreeMemory, sessions);
}

int main(int argc, char** argv)
{
    if (argc < 4 || !load_plugin(argv[1]))
        return 2;
    const IMA_OID lhba = first_lhba();
    for (int i = 3; i < argc; ++i)
        add_static_target(lhba, argv[i]);

    IMA_OID_LIST* list;
    CALL(IMA_GetTargetOidList, lhba, &list);
    const IMA_OID first_target = list->oids[0];
    const IMA_OID logging_in = strcmp(argv[2], "lhba") == 0 ? lhba : first_target;
    log_in(logging_in);
    log_in(logging_in);
    for (IMA_UINT i = 0; i < list->oidCount; ++i)
        print_target(list->oids[i]);
    CALL(IMA_FreeMemory, list);
    ENTRY(IMA_VMW_PluginCleanup)();
    return dlclose(plugin);
}
