// What a controller's firmware records: failure-analysis data, the trace log and the event log.
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/controller_groups.h"
#include "kova-backend/hm_data/handlers/event_log.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/trace_logs.h"

namespace schema {
namespace {

constexpr Parameter retrieve_fat_params[] = {
    file_param("FATFileName", "The file that receives the FAT data."),
};

constexpr Child fat_data_rows[] = {
    list("FATDataValid", read_only, {2, 3}, "Yes", "Yes,No", handle_FATDataValid,
         "This property indicates whether FAT data is present. When it is, RetrieveFATData can fetch it."),
    command("RetrieveFATData", do_RetrieveFATData, retrieve_fat_params,
            "This command retrieves the FAT data from the Veltrix controller and writes it to a file."),
    command("ClearFATData", do_ClearFATData,
            "This command clears the FAT data, if present, from the non-volatile memory of the Veltrix controller."),
};

#define TRACE_LEVELS_HELP                                                                                              \
    "0 - TRACE_LEVEL_ALL, 1 - TRACE_LEVEL_ENTER_FUNCTION, 4 - TRACE_LEVEL_VERBOSE, 5 - TRACE_LEVEL_INFO, 8 - "         \
    "TRACE_LEVEL_TEST, 16 - TRACE_LEVEL_SHOW, 32 - TRACE_LEVEL_WARNING, 48 - TRACE_LEVEL_ERROR, 64 - "                 \
    "TRACE_LEVEL_FATAL, 128 - TRACE_LEVEL_ALWAYS"

constexpr Parameter uart_mode = list_param("UARTMode", optional, {2, 3}, "Yes,No",
                                           "No leaves the UART mode of every module unchanged. The default is Yes.");
constexpr Parameter ram_mode = list_param("RAMMode", optional, {2, 3}, "Yes,No",
                                          "No leaves the RAM mode of every module unchanged. The default is Yes.");

constexpr Parameter retrieve_arm_log_params[] = {
    file_param("ARMLogFileName", "The file that receives the log."),
    list_param("SnapshotMode", required, {3, 5}, "RAM,DDR,FLASH", "Where the log is taken from: RAM, DDR or FLASH."),
};

constexpr Parameter enable_logging_params[] = {
    list_param("TraceLevel", required, {0, 128}, "0,1,4,5,8,16,32,48,64,128",
               "The trace level to set. Possible values are " TRACE_LEVELS_HELP "."),
    uart_mode,
    ram_mode,
};

constexpr Parameter disable_logging_params[] = {uart_mode, ram_mode};

constexpr Child ext_fat_data_rows[] = {
    integer("MaxLogEntries", read_only, {1, 255}, "1", handle_internal_property,
            "This property displays a maximum log entries that can be supported in the volatile RAM buffer."),
    integer("LogEntrySize", read_only, {1, 255}, "1", handle_internal_property,
            "This property displays the size of each log entry."),
    list("LoggingType", read_only, {11, 13}, "synchronous", "synchronous,asynchronous", handle_internal_property,
         "This property displays logging type set in firmware, synchronous or asynchronous. This setting is applicable "
         "for UART and FLASH modes only."),
    integer("MaxLoggingFunctions", read_only, {1, 8}, "1", handle_internal_property,
            "This property displays the max logging functions."),
    integer("MaxLoggingPorts", read_only, {1, 4}, "1", handle_internal_property,
            "This property displays the max logging ports."),
    list("SupportedModes", read_only, {3, 15}, "UART", "UART,RAM", handle_internal_property,
         "This property displays supported modes by ARM fimrware."),
    integer("NumberOfModules", read_only, {0, 64}, "0", handle_internal_property,
            "This property displays number of modules supported by ARM fimrware."),
    command("RetrieveARMLog", do_RetrieveARMLog, retrieve_arm_log_params,
            "This command is used to retrieve ARM fimrware log."),
    command("EnableLoggingOnAllModules", do_EnableLoggingOnAllModules, enable_logging_params,
            "This command sets the given trace level on every ExtFATMode of every ExtFATModule."),
    command(
        "DisableLoggingOnAllModules", do_DisableLoggingOnAllModules, disable_logging_params,
        "This command sets the trace level of every ExtFATMode of every ExtFATModule to 255 - TRACE_LEVEL_DISABLED."),
    command("SetDefaultLoggingConfiguration", do_SetDefaultLoggingConfiguration,
            "This command set the current configuration to defaults configuration."),
};

constexpr Child module_rows[] = {
    string("ModuleString", read_only, {1, 32}, "N/A", handle_internal_property,
           "This property displays the name of the firmware module, for example iSNS, FIP or Flash."),
    integer("ModuleId", read_only, {1, 32}, "1", handle_internal_property,
            "This property displays a module id associated to identify the module name once the trace record is "
            "retrieved."),
};

constexpr Class module_class{"ExtFATModule", 64, module_rows,
                             "This group represents one module of the Veltrix controller's ARM firmware log."};

constexpr Child mode_rows[] = {
    list("Mode", read_only, {7, 8}, "UART", "UART,RAM", handle_internal_property,
         "This property displays a logging mode of FAT module."),
    string("PortMask", settable, {3, 4}, "0xFF", handle_current_mode_properties,
           "This property specifies the ports whose events are logged, as a hexadecimal bit mask with the 0x prefix. "
           "For example, 0xC selects ports 3 and 2. MaxLoggingPorts gives the number of usable bits."),
    string("PCIFunctionMask", settable, {3, 18}, "0xFFFFFFFFFFFFFFFF", handle_current_mode_properties,
           "This property specifies the PCI functions whose events are logged, as a hexadecimal bit mask with the 0x "
           "prefix. For example, 0x42 selects functions 6 and 1. MaxLoggingFunctions gives the number of usable bits."),
    list("TraceLevel", settable, {0, 255}, "0", "0,1,4,5,8,16,32,48,64,128,255", handle_current_mode_properties,
         "This property specifies the trace level of the module in this mode. Possible values are " TRACE_LEVELS_HELP
         ", 255 - TRACE_LEVEL_DISABLED."),
};

constexpr Class mode_class{"ExtFATMode", 2, mode_rows, "This group represents one logging mode of a firmware module."};

constexpr Child event_log_rows[] = {
    command("RefreshEventLog", do_RefreshEventLog,
            "This command retrieves the current event log entries from the Veltrix firmware."),
    command("ClearEventLog", do_ClearEventLog,
            "This command clears the event log that the Veltrix firmware keeps. The entries are discarded for good."),
};

constexpr Child event_rows[] = {
    integer("SequenceNumber", read_only, {1, 255}, "1", handle_internal_property,
            "This property displays a Sequence number of the event log entry."),
    integer("TimeStamp", read_only, {1, 255}, "1", handle_internal_property,
            "This property displays the Time stamp in seconds since ARM boot, of the event log entry."),
    list("Severity", read_only, {1, 255}, "Unknown", "Fatal,Error,Warning,Informational,Unknown",
         handle_internal_property,
         "This property specifies the severity of the event log entry. Fatal is the most severe and needs immediate "
         "attention, Error affects important features, Warning points to a potential problem, and Informational "
         "reports that an important operation completed."),
    string("Description", read_only, {1, 255}, "0", handle_internal_property,
           "This property gives a text description of the event log entry."),
    integer("ErrorCode", read_only, {1, 255}, "1", handle_internal_property,
            "This property specifies the numeric error code associated with the event log entry."),
};

constexpr Class event_class{"EventLogEntry", 1024, event_rows,
                            "This group represents one entry of the firmware event log. The entries are read at "
                            "initialization and cached; RefreshEventLog refreshes them."};

} // namespace

constexpr Child fat_data_group[] = {
    fixed_group("FATData", fat_data_rows,
                "This group represents the failure analysis (FAT) data that the Veltrix controller keeps in "
                "non-volatile memory after a failure. The data can be written to a file and sent for analysis."),
};

constexpr Child ext_fat_data_group[] = {
    fixed_group("ExtFATData", ext_fat_data_rows,
                "This group represents the ARM firmware log entries of the Veltrix controller, which are read at "
                "initialization and cached by KOVA. RetrieveARMLog fetches them."),
};

constexpr Child event_log_group[] = {
    fixed_group("EventLog", event_log_rows,
                "This group contains the event log entries of the Veltrix firmware, which are read at initialization "
                "and cached by KOVA. RefreshEventLog refreshes them."),
};

} // namespace schema

node* initialize_ExtFATModule(node* parent, const Origin& origin)
{
    return build_instance(schema::module_class, parent, origin);
}

node* initialize_ExtFATMode(node* parent, const Origin& origin)
{
    return build_instance(schema::mode_class, parent, origin);
}

node* initialize_EventLogEntry(node* parent, const Origin& origin)
{
    return build_instance(schema::event_class, parent, origin);
}
