// The shortest useful client: loads the plug-in named on the command line and lists its iSCSI HBAs.
#include "ima.h"

#include <dlfcn.h>
#include <stdio.h>

#define ENTRY(name) ((__typeof__(&name))dlsym(plugin, #name))

int main(int argc, char** argv)
{
    void* plugin = argc == 2 ? dlopen(argv[1], RTLD_NOW) : NULL;
    IMA_OID_LIST* hbas;
    if (!plugin || ENTRY(IMA_VMW_PluginInit)(1) != IMA_STATUS_SUCCESS ||
        ENTRY(IMA_GetPhbaOidList)(&hbas) != IMA_STATUS_SUCCESS)
        return 1;

    for (IMA_UINT i = 0; i < hbas->oidCount; ++i) {
        IMA_PHBA_PROPERTIES hba;
        if (ENTRY(IMA_GetPhbaProperties)(hbas->oids[i], &hba) == IMA_STATUS_SUCCESS)
            printf("%ls, firmware %ls\n", hba.model, hba.firmwareVersion);
    }
    ENTRY(IMA_FreeMemory)(hbas);
    ENTRY(IMA_VMW_PluginCleanup)();
    return dlclose(plugin);
}
