// Loads the plug-in as the platform does and adds a session to the first target, once a line on its input lets it:
// what runs before, the plug-in's start, is then done. It prints "started" before it waits, and then the adding's
// status.
//
// usage: add_session LIBRARY
#include "plugin_entries.h"

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2 || !load_plugin(argv[1]))
        return 2;
    IMA_OID_LIST* list;
    CALL(IMA_GetTargetOidList, first_lhba(), &list);
    const IMA_OID target = first_of(list);

    puts("started");
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    const IMA_OID no_portal = {0};
    printf("added: %#x\n", ENTRY(IMA_VMW_AddSession)(target, no_portal, NULL, NULL));
    ENTRY(IMA_VMW_PluginCleanup)();
    return dlclose(plugin);
}
