// The Session and Connection groups of a target.
#pragma once

#include "kova/model.h"

// The session whose connection goes to that address and port, or null.
node* find_session(node* target, const char* address, const char* port);
