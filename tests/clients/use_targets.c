// Loads the plug-in as the platform does, discovers the targets behind a portal, logs in, ends the second session, and
// starts over. It prints what it sees on the way. With CHAP credentials, the initiator presents them.
//
// usage: use_targets LIBRARY IPV4-ADDRESS [CHAP-NAME CHAP-SECRET]
#include "plugin_entries.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

// Frees the list.
static IMA_OID take(IMA_OID_LIST* list, IMA_UINT index)
{
    // The check must come before the element is read. It also covers an empty list, where even
    // index 0 ends the client.
    require("too few objects", index < list->oidCount ? IMA_STATUS_SUCCESS : IMA_ERROR_OBJECT_NOT_FOUND);
    // The object ID is copied out first, because the list's memory is given back on the next line.
    const IMA_OID oid = list->oids[index];
    CALL(IMA_FreeMemory, list);
    return oid;
}

// Describes a session by its first connection alone. A session without a connection ends the
// client in take(), which also frees the connection list.
static void print_session(IMA_OID oid)
{
    IMA_SESSION_PROPERTIES session;
    IMA_OID_LIST* connections;
    IMA_VMW_CONNECTION_STATUS status;
    CALL(IMA_GetSessionProperties, oid, &session);
    CALL(IMA_GetConnectionOidList, oid, &connections);
    CALL(IMA_VMW_GetConnectionStatus, take(connections, 0), &status);

    char address[INET_ADDRSTRLEN];
    printf("  session to %s, group %d, %s, %s\n",
           inet_ntop(AF_INET, status.connectAddress.ipAddress, address, sizeof address), session.targetPortalGroupTag,
           session.authMethod == IMA_AUTHMETHOD_CHAP ? "CHAP" : "no CHAP",
           status.state == IMA_VMW_CONNECTION_STATE_LOGGED_IN ? "logged in" : "closed");
}

// Prints the LUN as its raw bytes in hexadecimal, in the order in which they are stored, without
// reading a number from them.
static void print_lu(IMA_OID oid)
{
    IMA_LU_PROPERTIES lu;
    CALL(IMA_GetLuProperties, oid, &lu);
    printf("  LU ");
    for (size_t i = 0; i < sizeof lu.targetLun; ++i)
        printf("%02x", lu.targetLun[i]);
    putchar('\n');
}

// Frees the list.
static void print_each(IMA_OID_LIST* list, void (*print)(IMA_OID))
{
    for (IMA_UINT i = 0; i < list->oidCount; ++i)
        print(list->oids[i]);
    CALL(IMA_FreeMemory, list);
}

// One list variable serves twice: print_each() has freed the sessions before the variable is
// filled with the logical units.
static void print_target(IMA_OID oid)
{
    IMA_TARGET_PROPERTIES target;
    IMA_OID_LIST* list;
    CALL(IMA_GetTargetProperties, oid, &target);
    printf("%ls\n", target.name);
    CALL(IMA_GetSessionOidList, oid, &list);
    print_each(list, print_session);
    CALL(IMA_GetLuOidList, oid, &list);
    print_each(list, print_lu);
}

// Looks up the logical HBA anew on each call, so no object ID has to be carried over from before
// the plug-in's restart.
static void print_targets(const char* heading)
{
    IMA_OID_LIST* targets;
    puts(heading);
    CALL(IMA_GetTargetOidList, first_lhba(), &targets);
    print_each(targets, print_target);
}

static void discover(const char* portal)
{
    // Members that are not named here start as zero; the address bytes are filled in below.
    IMA_TARGET_ADDRESS address = {.hostnameIpAddress.id.ipAddress = {.ipv4Address = IMA_TRUE}};
    IMA_OID added;
    inet_pton(AF_INET, portal, address.hostnameIpAddress.id.ipAddress.ipAddress);
    CALL(IMA_AddDiscoveryAddress, first_lhba(), address, &added);
}

// Reaches just the targets that are listed at the time of the call, so discover() has to run
// first. A target found later would not get these credentials.
static void present_to_each_target(const char* name, const char* secret)
{
    IMA_INITIATOR_AUTHPARMS parms = {.otherMethods = {0}};
    // snprintf cuts text that is too long and keeps room for the closing zero, so a name that
    // fills the field loses its last character.
    snprintf((char*)parms.chapParms.name, sizeof parms.chapParms.name, "%s", name);
    snprintf((char*)parms.chapParms.challengeSecret, sizeof parms.chapParms.challengeSecret, "%s", secret);

    IMA_OID_LIST* targets;
    CALL(IMA_GetTargetOidList, first_lhba(), &targets);
    for (IMA_UINT i = 0; i < targets->oidCount; ++i)
        CALL(IMA_SetInitiatorLocalAuthParms, targets->oids[i], IMA_AUTHMETHOD_CHAP, &parms, IMA_TRUE);
    CALL(IMA_FreeMemory, targets);
}

// The order matters: discovery makes the targets known, the credentials are then set on them, and
// only then does the rediscovery log in.
int main(int argc, char** argv)
{
    if ((argc != 3 && argc != 5) || !load_plugin(argv[1]))
        return 2;
    discover(argv[2]);
    if (argc == 5)
        present_to_each_target(argv[3], argv[4]);

    CALL(IMA_VMW_Rediscover, first_phba());
    print_targets("rediscovered:");

    IMA_OID_LIST* list;
    CALL(IMA_GetSessionOidList, first_lhba(), &list);
    // Index 1 is the second session among all those of the logical HBA, not of one target. With
    // fewer than two sessions the client ends here with "too few objects".
    CALL(IMA_VMW_RemoveSession, take(list, 1));
    ENTRY(IMA_VMW_PluginCleanup)();

    // The library stays loaded between the two starts, as dlclose comes only at the end. Each
    // start has its own cleanup.
    CALL(IMA_VMW_PluginInit, owner_id);
    print_targets("started again without the second session:");
    ENTRY(IMA_VMW_PluginCleanup)();
    return dlclose(plugin);
}
