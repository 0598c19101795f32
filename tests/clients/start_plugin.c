// Starts the plug-in as the platform does and prints how the start went: the plug-in's status and the library's last
// status, then the value of each property that is named by its path.
//
// usage: start_plugin PATH...
#include "ima.h"
#include "property_path.h"

#include <stdio.h>

enum { owner_id = 7 };

int main(int argc, char** argv)
{
    const IMA_STATUS status = IMA_VMW_PluginInit(owner_id);
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE] = "";
    KOVA_get_last_status(&code, message);
    printf("%s: %s\n", status == IMA_STATUS_SUCCESS ? "started" : "not started", message);
    for (int i = 1; status == IMA_STATUS_SUCCESS && i < argc; ++i) {
        char value[KOVA_VALUE_SIZE] = "";
        puts(read_property(argv[i], value) == KOVA_STATUS_SUCCESS ? value : "<failed>");
    }
    IMA_VMW_PluginCleanup(); // a failed start stays counted too
    return 0;
}
