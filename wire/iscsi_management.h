// The management interface of nrviscsi, the iSCSI offload driver, as far as the library uses it.
#pragma once

#include "wire/management.h"

#include <cstdint>

// The name under which nrviscsi registers. It is that driver's choice, so a build can set another.
#ifndef NRVISCSI_MGMT_INTERFACE_NAME
#define NRVISCSI_MGMT_INTERFACE_NAME "nrviscsiMgmtToKernel"
#endif

enum NRVISCSI_MGMT_CB_TYPES : uint32_t {
    NRVISCSI_CB_PASSTHROUGH = 16,
    NRVISCSI_CB_ENUMERATE_SBDF = 17,
    NRVISCSI_CB_MAX = 18,
};

struct nrviscsi_mgmtReq {
    char pciDevName[MGMT_PCI_NAME_SIZE];
    uint32_t op;
    uint32_t length;
    uint32_t status; // from the driver: 0 when it processed the request
};
static_assert(sizeof(nrviscsi_mgmtReq) == 28);

struct nrviscsi_mgmtPassthrough {
    uint8_t buf[MGMT_PASSTHROUGH_SIZE];
};

struct nrviscsi_mgmtSbdfRow {
    char pciDevName[MGMT_PCI_NAME_SIZE];
    char vmhbaName[MGMT_DEVICE_NAME_SIZE];
};

struct nrviscsi_mgmtSbdf {
    nrviscsi_mgmtSbdfRow sbdInfo[128];
    uint32_t numElements;
};
static_assert(sizeof(nrviscsi_mgmtSbdf) == 6148);

inline constexpr MgmtCallbackShape nrviscsi_mgmtCallbackShapes[] = {
    {NRVISCSI_CB_PASSTHROUGH, sizeof(nrviscsi_mgmtPassthrough), MgmtDirection::in_out},
    {NRVISCSI_CB_ENUMERATE_SBDF, sizeof(nrviscsi_mgmtSbdf), MgmtDirection::in_out},
};
