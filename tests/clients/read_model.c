// Opens the library and prints the value of each property that is named by its path.
//
// usage: read_model PATH...
#include "property_path.h"

#include <stdio.h>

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
