// Reads the value of a property named by its path below ROOT, as "Tidewell0/OEM/OEMSerialNumber". The path is cut up
// in place.
#pragma once

#include "kova_api.h"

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
