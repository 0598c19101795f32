// Runs one callback of nrvnet's management interface, and prints the result and the answer's bytes in hexadecimal.
//
// usage: call_driver CALLBACK PCI_NAME
#include "vmk_mgmt_user.h"
#include "wire/management.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// The answer's size comes from the table of callback shapes, so the id alone decides how many
// bytes are asked for and printed.
int main(int argc, char** argv)
{
    const uint32_t id = argc == 3 ? std::strtoul(argv[1], nullptr, 10) : 0;
    // The id less NRVNET_CB_GET_PRIV_STATS is the subscript into the table of shapes, so both
    // bounds must hold before the table is read.
    if (id < NRVNET_CB_GET_PRIV_STATS || id >= NRVNET_CB_MAX)
        return 2;
    const MgmtCallbackShape& shape = nrvnet_mgmtCallbackShapes[id - NRVNET_CB_GET_PRIV_STATS];

    // The two sizes describe, in order, the request and the answer buffer handed to the invocation
    // below. They must stay equal to what those buffers really hold.
    const vmk_MgmtCallbackInfo callback{
        .numParms = 2, .parmSizes = {sizeof(nrvnet_mgmtReq), shape.size}, .callbackId = id};
    const vmk_MgmtApiSignature signature{MGMT_INTERFACE_VERSION, {"nrvnetMgmtToKernel"}, {"norvane"}, 1, &callback};
    vmk_MgmtUserHandle handle = nullptr;
    if (vmk_MgmtUserInit(&signature, 0, &handle) != 0)
        return 1;

    nrvnet_mgmtReq request{.length = shape.size};
    std::snprintf(request.pciDeviceName, sizeof request.pciDeviceName, "%s", argv[2]);
    std::vector<uint8_t> answer(shape.size);
    const int result = vmk_MgmtUserCallbackInvokeInt(handle, 0, id, 2, &request, answer.data());
    // The request and the answer are local, so both can still be printed once the handle is gone.
    vmk_MgmtUserDestroy(handle);

    std::printf("%zu-bit result %x status %x\n", sizeof(void*) * 8, result, request.status);
    for (const uint8_t byte : answer)
        std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
