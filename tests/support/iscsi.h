// What the iSCSI tests share: the paths of the first function, remote targets in a line, and the firmware's sessions.
#pragma once

#include "sim/firmware/iscsi/memory_targets.h"
#include "sim/firmware/iscsi/sessions.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <functional>

// The first iSCSI function of a standard board: its PCI function number, its group and its initiator port.
inline constexpr uint8_t first_iscsi_function = 2;
inline const std::string iscsi_function = "Tidewell0/iSCSIPhysicalHBA0";
inline const std::string logical_hba = iscsi_function + "/LogicalHBA0";
inline const std::string target0 = logical_hba + "/Target0";

inline constexpr char target_file_path[] = "/scratch/config/NVQ/kova/savetgt.txt";

inline constexpr char disk_name[] = "iqn.2020-01.com.example:disk";
inline constexpr char disk_address[] = "192.0.2.10";

// The targets on the network of all of the host's adapters.
sim::MemoryTargets& remote_targets(Host& host);

// Puts a target there that asks nothing of a login. Its one portal has the default port and group tag 1.
sim::MemoryTarget& serve_target(Host& host, const std::string& name = disk_name, const char* address = disk_address,
                                unsigned luns = 2);

// Runs AddTarget on the first initiator port, which leaves a closed session.
Result add_target(const Library& library, const std::string& name = disk_name,
                  const std::string& address = disk_address, Parameters more = {});

// Copies of the sessions and persistent logins of a function of the first adapter, in the order of their handles.
std::vector<sim::Session> firmware_sessions(Host& host, uint8_t function = first_iscsi_function);

// The fields of each line of a record file.
using Fields = std::vector<std::string>;
std::vector<Fields> records_in(const Host& host, const std::string& path = target_file_path);

// Refuses the first adapter's commands of one opcode, each in turn, while `run` runs, until a run meets no refusal.
// `check` hears each result once the refusal is cleared. It answers how many runs
// failed.
int refuse_each(Host& host, Opcode opcode, const std::function<Result()>& run,
                const std::function<void(const Result&)>& check);
