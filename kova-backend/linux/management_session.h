// One use of a kernel driver's management interface: open it, run callbacks, and destroy the handle again.
#pragma once

#include "vmk_mgmt_user.h"
#include "wire/management.h"

extern const vmk_MgmtApiSignature mgmtSig;
extern const vmk_MgmtApiSignature nrviscsiMgmtSig;

class ManagementSession {
public:
    explicit ManagementSession(const vmk_MgmtApiSignature& signature);
    ManagementSession(const ManagementSession&) = delete;
    ManagementSession& operator=(const ManagementSession&) = delete;
    ~ManagementSession();

    explicit operator bool() const { return open_status_ == 0; }
    int open_status() const { return open_status_; }

    // Returns the callback's result, or the platform's status when it could not be run.
    int invoke(uint32_t callback, void* request, void* buffer) const;

private:
    vmk_MgmtUserHandle handle_ = nullptr;
    int open_status_;
};

// The request that addresses a row of the NIC port table.
nrvnet_mgmtReq nic_request(int tw_port_number, uint32_t length);
