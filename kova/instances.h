// The engine's record of the instances that one class has in one group.
#pragma once

#include "kova/model.h"

// It lives from the first instance to the last. The instances stand together among the group's children, in ascending
// order, so they need no chain of their own.
struct multi_instance {
    const char* class_name;
    multi_instance* next_class;
    node* first;
    node* last;
    int count;
    uint16_t max_instance;
    uint8_t* bitfield; // the numbers in use
};

// Gives a new group, whose name and parent are set, the lowest free number of its class. Returns the node after which
// it belongs among the parent's children (the parent for the first place), or null with nothing changed.
node* join_class(node* instance, uint16_t max_instance);

// Frees the number of an instance that still stands among its parent's children.
void leave_class(node* instance);
