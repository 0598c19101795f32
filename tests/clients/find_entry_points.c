// Loads the plug-in and prints each of the given names that it does not export.
//
// usage: find_entry_points LIBRARY NAME...
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    void* const plugin = argc > 1 ? dlopen(argv[1], RTLD_NOW) : NULL;
    if (!plugin)
        return 1;
    for (int i = 2; i < argc; ++i)
        if (!dlsym(plugin, argv[i]))
            puts(argv[i]);
    return dlclose(plugin);
}
