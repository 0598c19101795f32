// The dictionary of a hierarchy, which gives tags out and finds the node of a tag. Only the engine uses it.
#pragma once

#include "kova/hierarchy.h"

// Adds 1024 slots. False, with nothing changed, when memory is short.
[[nodiscard]] bool reinit_hm(hierarchy* h);
void free_dictionary(hierarchy* h);

// Enters the node under the lowest free tag. False, with nothing changed, when there is none to be had.
[[nodiscard]] bool assign_tag(hierarchy* h, node* n);
void release_tag(hierarchy* h, const node* n);

node* node_of_tag(const hierarchy* h, node_tag_t tag);
