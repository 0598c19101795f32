// Carries one firmware command to an adapter through a kernel driver, and brings the response back.
#pragma once

#include "kova-backend/linux/address.h"
#include "kova_status.h"
#include "wire/opcodes.h"

#include <cstdint>
#include <span>

// Completes the request header at the start of `envelope` and sends it with the payload that follows it.
//
// Returns 0 when the response stands in the envelope; the firmware's own status is then the caller's to read. Returns 1
// when the command was not delivered, also for a port number outside the tables, and KOVA_STATUS_ARM_TIMEOUT when a
// legacy device reports an I/O error.
KOVA_status_t KOVA_IssueIOCTL(const Address& to, Opcode opcode, std::span<uint8_t> envelope);

// Defined by the backend, and run before everything that goes to the NIC driver. Enumerates the NIC ports again, and
// fails when their number is no longer that of the model.
KOVA_status_t refresh_kova_hierarchy();
