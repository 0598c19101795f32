// A stand-in for nrviscsi, the iSCSI offload driver. It lists its functions and carries commands to their firmware,
// through its management interface or, as its predecessor did, through one character device for each function.
#pragma once

#include "platform/kernel/kernel.h"
#include "sim/firmware/firmware.h"

struct nrviscsi_mgmtReq;
struct nrviscsi_mgmtSbdf;

namespace sim {

class IscsiDriver {
public:
    static constexpr char version[] = "11.4.1210.0";

    struct Function {
        Firmware* firmware;
        uint8_t number;
        std::string pci_name;
        std::string vmhba;
    };

    explicit IscsiDriver(kernel::Kernel& kernel) : kernel_(kernel) {}
    IscsiDriver(const IscsiDriver&) = delete;
    ~IscsiDriver() { withdraw_interface(); }

    // Takes the adapter's iSCSI functions.
    void claim(Firmware& firmware);

    void offer_interface();
    void withdraw_interface();

    // An ioctl on the legacy device of functions[index]. Returns 0 or an errno value.
    int legacy_request(size_t index, unsigned long request, void* argument);

    // Both may be changed between calls.
    std::vector<Function> functions;
    std::optional<uint32_t> reported_count; // in place of the true one

private:
    vmk_Status enumerate(nrviscsi_mgmtSbdf& list) const;
    vmk_Status pass_through(nrviscsi_mgmtReq& request, std::span<uint8_t> buffer);
    bool carry(const Function& function, Channel channel, std::span<uint8_t> envelope);

    kernel::Kernel& kernel_;
    bool offered_ = false;
};

} // namespace sim
