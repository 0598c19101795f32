// Opens the library and prints the value of each property that is named by its path.
//
// usage: read_model PATH...
#include "kova_api.h"

#include <stdio.h>
#include <string.h>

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
    if (KOVA_init() != KOVA_STATUS_SUCCESS)
        return 1;
    for (int i = 1; i < argc; ++i) {
        char value[KOVA_VALUE_SIZE] = "";
        puts(read_property(argv[i], value) == KOVA_STATUS_SUCCESS ? value : "<failed>");
    }
    return KOVA_exit() != KOVA_STATUS_SUCCESS || kova_counter != 0;
}
