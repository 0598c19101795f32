// A client of the IMA plug-in. It loads the plug-in as the platform does, runs one command, and prints what it then
// reads back. The commands that change something act on the first HBA.
//
// IMA names each object (an HBA, a target, a session) by an id, an IMA_OID. A client asks for a list of ids, asks for
// the properties of each, and hands the list back to be freed.
#include "ima.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { owner_id = 1, exit_bad_usage = 2 };

static void* plugin;

static _Noreturn void fail(const char* subject, const char* complaint)
{
    fprintf(stderr, "hba_client: %s: %s\n", subject, complaint);
    exit(EXIT_FAILURE);
}

static void* entry_point(const char* name)
{
    void* const address = dlsym(plugin, name);
    if (!address)
        fail(name, dlerror());
    return address;
}

static void require_success(const char* name, IMA_STATUS status)
{
    if (status != IMA_STATUS_SUCCESS) {
        fprintf(stderr, "hba_client: %s: status %#x\n", name, status);
        exit(EXIT_FAILURE);
    }
}

// ENTRY finds a function by its name, with the type that ima.h gives it. CALL ends the program unless it succeeds.
#define ENTRY(name) ((__typeof__(&name))entry_point(#name))
#define CALL(name, ...) require_success(#name, ENTRY(name)(__VA_ARGS__))

// Frees the list.
static IMA_OID first_of(IMA_OID_LIST* list, const char* kind)
{
    if (list->oidCount == 0)
        fail(kind, "there is none");
    const IMA_OID first = list->oids[0];
    CALL(IMA_FreeMemory, list);
    return first;
}

// Frees the list.
static void for_each(IMA_OID_LIST* list, void (*visit)(IMA_OID))
{
    for (IMA_UINT i = 0; i < list->oidCount; ++i)
        visit(list->oids[i]);
    CALL(IMA_FreeMemory, list);
}

// The physical HBA is a PCI function, with its firmware and its IP interface.
static IMA_OID first_hba(void)
{
    IMA_OID_LIST* hbas;
    CALL(IMA_GetPhbaOidList, &hbas);
    return first_of(hbas, "HBA");
}

// The logical HBA is the initiator on that function, with its targets and sessions.
static IMA_OID initiator_of(IMA_OID hba)
{
    IMA_OID_LIST* initiators;
    CALL(IMA_VMW_GetLhbaOidList, hba, &initiators);
    return first_of(initiators, "logical HBA");
}

static IMA_OID_LIST* targets_of(IMA_OID hba)
{
    IMA_OID_LIST* targets;
    CALL(IMA_GetTargetOidList, initiator_of(hba), &targets);
    return targets;
}

static IMA_IP_ADDRESS parse_ipv4(const char* text)
{
    IMA_IP_ADDRESS address = {.ipv4Address = IMA_TRUE};
    if (inet_pton(AF_INET, text, address.ipAddress) != 1)
        fail(text, "not an IPv4 address");
    return address;
}

static void print_ipv4(const char* before, const IMA_BYTE* address)
{
    printf("%s%d.%d.%d.%d", before, address[0], address[1], address[2], address[3]);
}

static void print_hba(IMA_OID hba)
{
    IMA_PHBA_PROPERTIES physical;
    IMA_LHBA_PROPERTIES logical;
    CALL(IMA_GetPhbaProperties, hba, &physical);
    CALL(IMA_GetLhbaProperties, initiator_of(hba), &logical);
    printf("%ls: %ls, firmware %ls\n", logical.osDeviceName, physical.model, physical.firmwareVersion);
}

static void print_session(IMA_OID session)
{
    IMA_SESSION_PROPERTIES properties;
    IMA_OID_LIST* connections;
    IMA_VMW_CONNECTION_STATUS connection;
    CALL(IMA_GetSessionProperties, session, &properties);
    CALL(IMA_GetConnectionOidList, session, &connections);
    CALL(IMA_VMW_GetConnectionStatus, first_of(connections, "connection"), &connection);

    printf(": %s %s CHAP", connection.state == IMA_VMW_CONNECTION_STATE_LOGGED_IN ? "logged in" : "connecting",
           properties.authMethod == IMA_AUTHMETHOD_CHAP ? "with" : "without");
    print_ipv4(" at ", connection.remoteAddress.ipAddress);
}

static void print_lun(IMA_OID unit)
{
    // The plug-in gives the eight bytes of a SCSI address in reverse order. A LUN below 256 is the second of them.
    IMA_LU_PROPERTIES properties;
    CALL(IMA_GetLuProperties, unit, &properties);
    printf(", LUN %d", properties.targetLun[sizeof properties.targetLun - 2]);
}

static void print_target(IMA_OID target)
{
    IMA_TARGET_PROPERTIES properties;
    CALL(IMA_GetTargetProperties, target, &properties);
    printf("%ls", properties.name);

    IMA_OID_LIST* list;
    CALL(IMA_GetSessionOidList, target, &list);
    if (list->oidCount == 0)
        printf(": no session");
    for_each(list, print_session);
    CALL(IMA_GetLuOidList, target, &list);
    for_each(list, print_lun);
    putchar('\n');
}

static void list_hbas(void)
{
    IMA_OID_LIST* hbas;
    CALL(IMA_GetPhbaOidList, &hbas);
    for_each(hbas, print_hba);
}

static void list_targets(void)
{
    for_each(targets_of(first_hba()), print_target);
}

static void set_address(const char* text)
{
    const IMA_OID hba = first_hba();
    const IMA_IP_ADDRESS address = parse_ipv4(text);
    CALL(IMA_VMW_SetNetworkPortalIpAddress, hba, &address, 0, IMA_VMW_ADDRESS_ADD, NULL);

    IMA_VMW_NW_PORTAL_PROPERTIES* portal;
    IMA_IP_PROPERTIES ip;
    CALL(IMA_VMW_GetNetworkPortalProperties, hba, &portal);
    CALL(IMA_VMW_GetIpProperties, hba, &ip);
    print_ipv4("address ", portal->ipv4Address);
    print_ipv4(", mask ", ip.subnetMask.ipAddress);
    putchar('\n');
    CALL(IMA_FreeMemory, portal);
}

// Adding a discovery address asks it for its targets at once.
static void discover(const char* portal)
{
    const IMA_TARGET_ADDRESS address = {.hostnameIpAddress.id.ipAddress = parse_ipv4(portal)};
    IMA_OID added;
    CALL(IMA_AddDiscoveryAddress, initiator_of(first_hba()), address, &added);
    list_targets();
}

// The secret comes from the standard input, since any user can see a command line.
static void log_in(const char* chap_name)
{
    IMA_INITIATOR_AUTHPARMS credentials = {.otherMethods = {0}};
    char* const secret = (char*)credentials.chapParms.challengeSecret;
    if (!fgets(secret, sizeof credentials.chapParms.challengeSecret, stdin))
        fail("standard input", "no secret");
    secret[strcspn(secret, "\n")] = '\0';
    snprintf((char*)credentials.chapParms.name, sizeof credentials.chapParms.name, "%s", chap_name);

    const IMA_OID hba = first_hba();
    CALL(IMA_SetInitiatorLocalAuthParms, first_of(targets_of(hba), "target"), IMA_AUTHMETHOD_CHAP, &credentials,
         IMA_TRUE);

    // A rediscovery logs in wherever no session is live. A target that refuses is left without one.
    CALL(IMA_VMW_Rediscover, hba);
    list_targets();
}

// A rediscovery logs in wherever no session is live, with the credentials each target already has.
static void rediscover(void)
{
    CALL(IMA_VMW_Rediscover, first_hba());
    list_targets();
}

static void update_firmware(const char* file)
{
    IMA_WCHAR wide_name[IMA_TEXT_SIZE];
    if (mbstowcs(wide_name, file, IMA_TEXT_SIZE) >= IMA_TEXT_SIZE)
        fail(file, "not a usable file name");
    CALL(IMA_PhbaDownload, first_hba(), IMA_DOWNLOAD_IMAGE_TYPE_FIRMWARE, wide_name);
    print_hba(first_hba());
}

// A command has one of the two functions.
static const struct command {
    const char* name;
    const char* help;
    void (*run)(void);
    void (*run_with)(const char* argument);
} commands[] = {
    {"hbas", "         list the HBAs", .run = list_hbas},
    {"address", "IP       set the IPv4 address", .run_with = set_address},
    {"discover", "IP       ask a portal for its targets", .run_with = discover},
    {"login", "NAME     log in to the first target, with the CHAP secret on the standard input", .run_with = log_in},
    {"rediscover", "       log in to each target that has no session, and list them", .run = rediscover},
    {"targets", "         list the targets, with their sessions and LUNs", .run = list_targets},
    {"update", "FILE     write firmware to the flash; it runs after a reboot", .run_with = update_firmware},
};
enum { command_count = sizeof commands / sizeof commands[0] };

// Ends the program when the words name none.
static const struct command* find_command(int word_count, char** words)
{
    for (const struct command* command = commands; command < commands + command_count; ++command)
        if (word_count == (command->run ? 1 : 2) && strcmp(words[0], command->name) == 0)
            return command;

    fputs("usage: hba_client PLUG-IN COMMAND\n", stderr);
    for (const struct command* command = commands; command < commands + command_count; ++command)
        fprintf(stderr, "  %-8s %s\n", command->name, command->help);
    exit(exit_bad_usage);
}

int main(int argc, char** argv)
{
    const struct command* const command = find_command(argc - 2, argv + 2);
    plugin = dlopen(argv[1], RTLD_NOW);
    if (!plugin)
        fail("dlopen", dlerror());

    CALL(IMA_VMW_PluginInit, owner_id);
    if (command->run)
        command->run();
    else
        command->run_with(argv[3]);
    ENTRY(IMA_VMW_PluginCleanup)();
    return dlclose(plugin);
}
