// How each chip family's flash is written. Nothing is retried, and a failure leaves what was written before it.
#pragma once

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/device_bytes.h"

// Tidewell generation 2. A region that is refused gives the result of ioctl_upgrade_flash.
KOVA_status_t flash_tw2_image(const Address& to, const char* name);

// Tidewell generation 3 and Orvale. A failure is KOVA_STATUS_INT_REBOOT_REQ, one of the two statuses of a refused
// signature, or KOVA_STATUS_FAILURE.
KOVA_status_t KOVA_fw_download(node* adapter, const Address& to, const char* name, ChipType chip);

// Korrin. Gives KOVA_STATUS_REBOOT_REQUIRED when the firmware took the image as a new one.
KOVA_status_t flash_korrin_image(const Address& to, ByteView image);
