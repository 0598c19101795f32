// A controller's Diagnostics group: the DMA and loopback tests, and the results of the last one.
#include "kova-backend/hm_data/handlers/diagnostics.h"

#include "kova-backend/hm_data/controller_groups.h"
#include "kova-backend/hm_data/handlers/internal.h"

namespace schema {
namespace {

constexpr Parameter pattern = string_param("Pattern", required, {3, 16}, "The 8-byte data pattern, in hexadecimal.");
constexpr Parameter loop_count =
    integer_param("LoopCount", required, {1, 4096}, "The number of times to repeat the test, from 1 to 4096.");
constexpr Parameter source_port =
    integer_param("SourcePortNumber", required, {0, 3}, "The port that transmits, from 0 to 3.");
constexpr Parameter destination_port =
    integer_param("DestinationPortNumber", required, {0, 3},
                  "The port that receives, from 0 to 3. For MAC and PHY loopback it is the same as the source port.");
constexpr Parameter loopback_type =
    list_param("LoopbackType", required, {11, 15}, "MacLoopBack,PhyLoopBack,OnePortLoopBack,TwoPortLoopBack",
               "The type of loopback. MacLoopBack connects the transmit output of the MAC to its receive input inside "
               "the controller, bypassing the PHY. PhyLoopBack does the same inside the PHY. OnePortLoopBack loops "
               "through one external port and needs a loopback cable on port 0 or port 1. TwoPortLoopBack loops "
               "through two external ports and needs a cable across ports 0 and 1.");

constexpr Parameter dma_test_params[] = {
    pattern,
    integer_param("ByteCount", required, {64, 4096}, "The number of bytes to transfer, from 64 to 4096."),
    loop_count,
};

constexpr Parameter enter_loopback_params[] = {source_port, destination_port, loopback_type};
constexpr Parameter exit_loopback_params[] = {source_port, destination_port};

constexpr Parameter loopback_test_params[] = {
    pattern,
    integer_param("ByteCount", required, {1500, 8192},
                  "The number of bytes to send: 1500 to 4056 for MAC loopback and up to 8192 for the other types, but "
                  "no more than the maximum MTU."),
    loop_count,
    source_port,
    destination_port,
    loopback_type,
};

#define LOOPBACK_SEQUENCE_HELP                                                                                         \
    "To test a port, run EnterLoopBackMode, NetworkLoopBackTest and ExitLoopBackMode in this order. "

constexpr Child diagnostics_rows[] = {
    integer("TotalTestCycles", read_only, {0, INT32_MAX}, "0", handle_internal_property,
            "This property indicates the total time in milliseconds that the last loopback or DMA test took for its "
            "loop count."),
    integer("TotalCompleteCycles", read_only, {0, INT32_MAX}, "0", handle_internal_property,
            "This property indicates the time taken by the loops that completed successfully."),
    integer("TotalErrorCycles", read_only, {0, INT32_MAX}, "0", handle_internal_property,
            "This property indicates the time taken by the loops that completed with errors."),
    integer("SendErrorCount", read_only, {0, 4096}, "0", handle_internal_property,
            "This property indicates the number of send errors."),
    integer("ReceiveErrorCount", read_only, {0, 4096}, "0", handle_internal_property,
            "This property indicates the number of receive errors."),
    integer("DataMiscompareCount", read_only, {0, 4096}, "0", handle_internal_property,
            "This property indicates the number of data miscompares."),
    integer("TotalCompleteCount", read_only, {0, INT32_MAX}, "0", handle_internal_property,
            "This property indicates the toatal number of successfully completed loops."),
    list("IsLoopbackSupported", read_only, {4, 5}, "True", "True,False", handle_internal_property,
         "This property indicates whether the loopback test is supported. Possible values are True and False."),
    command("HostToDDRDMATest", do_HostToDDRDMATest, dma_test_params,
            "This command moves ByteCount bytes of the pattern by DMA from host memory to adapter memory and back, "
            "compares them, and repeats this LoopCount times. The buffer holds at most 4096 bytes."),
    command("EnterLoopBackMode", do_EnterLoopBackMode, enter_loopback_params,
            "This command puts a port into the given loopback mode. " LOOPBACK_SEQUENCE_HELP
            "Example: EnterLoopBackMode SourcePortNumber=0 DestinationPortNumber=0 LoopbackType=MacLoopBack"),
    command("ExitLoopBackMode", do_ExitLoopBackMode, exit_loopback_params,
            "This command clears the loopback mode of a port. " LOOPBACK_SEQUENCE_HELP
            "Example: ExitLoopBackMode SourcePortNumber=0 DestinationPortNumber=0"),
    command("NetworkLoopBackTest", do_NetworkLoopBackTest, loopback_test_params,
            "This command sends the pattern through the loopback that EnterLoopBackMode has set up, and checks that it "
            "comes back uncorrupted. " LOOPBACK_SEQUENCE_HELP
            "Example: NetworkLoopBackTest Pattern=AA55AA55AA55AA55 ByteCount=1500 LoopCount=1 SourcePortNumber=0 "
            "DestinationPortNumber=0 LoopbackType=MacLoopBack"),
};

} // namespace

constexpr Child diagnostics_group[] = {
    fixed_group("Diagnostics", diagnostics_rows,
                "This group represents all the actions required to perform diagnostics on this HBA."),
};

} // namespace schema
