// Turns the firmware's statuses into the library's.
#pragma once

#include "kova_status.h"

#include <cstdint>

// Some failures also leave a last status, whose code may differ from the result. The command's subsystem plays no part.
KOVA_status_t KovaStatusFromIOCTLResponse(uint32_t status, uint32_t additional_status, uint8_t opcode);
