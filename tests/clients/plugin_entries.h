// The plug-in's entry points, found by name as the platform finds them. `plugin` is what dlopen gave; a name that the
// plug-in lacks, or a call that fails, ends the client with a line that says which.
#pragma once

#include "ima.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

enum { owner_id = 7 };

static void* plugin;

static void* entry_point(const char* name)
{
    void* const address = dlsym(plugin, name);
    if (!address) {
        puts(dlerror());
        exit(1);
    }
    return address;
}

static void require(const char* name, IMA_STATUS status)
{
    if (status != IMA_STATUS_SUCCESS) {
        printf("%s: %#x\n", name, status);
        exit(1);
    }
}

#define ENTRY(name) ((__typeof__(&name))entry_point(#name))
#define CALL(name, ...) require(#name, ENTRY(name)(__VA_ARGS__))

// The first object of a list, which fails the client when it is empty. Frees the list.
static inline IMA_OID first_of(IMA_OID_LIST* list)
{
    require("no object", list->oidCount > 0 ? IMA_STATUS_SUCCESS : IMA_ERROR_OBJECT_NOT_FOUND);
    const IMA_OID oid = list->oids[0];
    CALL(IMA_FreeMemory, list);
    return oid;
}

// Loads the plug-in at `path` and starts it as the platform does. False when it cannot be loaded.
static inline int load_plugin(const char* path)
{
    plugin = dlopen(path, RTLD_NOW);
    if (!plugin)
        return 0;
    CALL(IMA_VMW_PluginInit, owner_id);
    return 1;
}

static inline IMA_OID first_phba(void)
{
    IMA_OID_LIST* list;
    CALL(IMA_GetPhbaOidList, &list);
    return first_of(list);
}

static inline IMA_OID first_lhba(void)
{
    IMA_OID_LIST* list;
    CALL(IMA_GetLhbaOidList, &list);
    return first_of(list);
}
