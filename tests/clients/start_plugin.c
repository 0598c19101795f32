// Starts the plug-in as the platform does and prints how the start went: the plug-in's status and the library's last
// status, then the value of each property that is named by its path.
//
// usage: start_plugin PATH...
#include "ima.h"
#include "kova_api.h"

#include <stdio.h>
#include <string.h>

enum { owner_id = 7 };

static KOVA_status_t read_property(char* path, char* value)
{
    node_tag_t group = KOVA_ROOT_TAG;
    node_tag_t tag = KOVA_ROOT_TAG;
    for (const char* name = strtok(path, "/"); name; name = strtok(NULL, "/")) {
        group = tag;
        if (KOVA_get_node_tag(group, name, &tag, KOVA_NODE_ANY) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
    return KOVA_get_property_val(group, tag, value, KOVA_VALUE_SIZE);
}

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
