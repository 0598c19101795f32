// The nodes that commands have created.
#pragma once

#include "kova/memory.h"
#include "kova/model.h"

// The command and the context of a node's creation record, or nothing when it names no command or one of the two has
// been deleted. Its parameters are never null.
std::optional<Origin> origin_of(node* n);

// The groups and links below `start` that have a creation number, oldest first. Nothing when memory is short.
std::optional<Array<node*>> persistent_nodes(node* start);
