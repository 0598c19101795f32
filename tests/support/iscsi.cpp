/*
 * Connects tests to the simulated iSCSI world: it puts targets on one network that all adapters
 * share, adds them through the library, and reads back what the firmware and the record files
 * hold.
 */
#include "tests/support/iscsi.h"

#include <gtest/gtest.h>

sim::MemoryTargets& remote_targets(Host& host)
{
    const std::shared_ptr<sim::RemoteTargets> shared = host.firmware().topic<sim::IscsiSessions>().remote;
    // The adapters share one object, so a target added once is there for all of them. Calling this
    // again changes nothing.
    for (size_t adapter = 1; adapter < host.adapter_count(); ++adapter)
        host.firmware(adapter).topic<sim::IscsiSessions>().remote = shared;
    return dynamic_cast<sim::MemoryTargets&>(*shared);
}

sim::MemoryTarget& serve_target(Host& host, const std::string& name, const char* address, unsigned luns)
{
    return remote_targets(host).add({.name = name, .portals = {{{address}, 1}}, .luns = sim::numbered_luns(luns)});
}

Result add_target(const Library& library, const std::string& name, const std::string& address, Parameters more)
{
    more.insert(more.begin(), {{"TargetName", name}, {"IPAddress", address}});
    return library.run(logical_hba + "/AddTarget", more);
}

std::vector<sim::Session> firmware_sessions(Host& host, uint8_t function)
{
    std::vector<sim::Session> sessions;
    for (const auto& [handle, session] : host.firmware().topic<sim::IscsiSessions>().of(function).sessions)
        sessions.push_back(session);
    return sessions;
}

std::vector<Fields> records_in(const Host& host, const std::string& path)
{
    std::vector<Fields> records;
    for (const std::string& line : host.files.lines(path)) {
        // A line starts with one empty field, so "a,,b" gives three fields and an empty line gives
        // one.
        Fields& fields = records.emplace_back(1);
        for (const char c : line)
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
    }
    return records;
}

int refuse_each(Host& host, Opcode opcode, const std::function<Result()>& run,
                const std::function<void(const Result&)>& check)
{
    int failures = 0;
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "command " << skip << " refused");
        // `skip` lets that many commands pass first. If `run` sends two of them, runs 0 and 1 are
        // struck, and run 2 meets no refusal and ends the loop.
        host.firmware().inject({.opcode = opcode, .skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
        const Result result = run();
        const bool struck = host.firmware().faults_struck() > 0;
        host.firmware().clear_faults();
        // A run may succeed in spite of its refusal, so this can end up smaller than the number of
        // refusals.
        failures += result ? 0 : 1;
        check(result);
        if (!struck)
            return failures;
    }
}
