// Everything that a handler is written with. Include this, the firmware commands of the topic, and nothing more:
//
//   kova/model.h          finding and walking nodes, cached values, set_prop_val
//   kova/last_status.h    fail, succeed_with
//   kova/validate.h       check_record_field, read_number
//   addressing.h          where a node's commands go, its chip family, its firmware handles
//   arguments.h           a command's six slots
//   device_bytes.h        bounded readers for what a device answers
//   groups.h              choosing and deleting instances
//   network_text.h        MAC and IP addresses
//   refusals.h            the failures that many handlers share
//   values.h              answering with a value, reading and storing a sibling's, names for codes
//
// Record files are in iscsi_records.h and record_store.h.
#pragma once

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/arguments.h"
#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/groups.h"
#include "kova-backend/backend/common/network_text.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/common/values.h"
#include "kova/last_status.h"
#include "kova/log.h"
#include "kova/memory.h"
#include "kova/model.h"
#include "kova/validate.h"
