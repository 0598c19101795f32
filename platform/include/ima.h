// The iSCSI Management API with the platform's IMA_VMW extensions, as a vendor plug-in exports it. Compiles as C.
//
// A caller starts with IMA_VMW_PluginInit and serialises its calls. Beside each call stand the types of object id that
// it accepts. A null pointer that a call would use gives IMA_ERROR_INVALID_PARAMETER. After a failure an output record
// may be partly written, but no list is ever handed over. Lists and other blocks go back through IMA_FreeMemory.
#pragma once

#include "ima_api/adapters.h"
#include "ima_api/authentication.h"
#include "ima_api/discovery.h"
#include "ima_api/login_options.h"
#include "ima_api/network.h"
#include "ima_api/plugin.h"
#include "ima_api/sessions.h"
