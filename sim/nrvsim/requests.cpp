/*
 * Carries out the requests that nrvsim reads from its input, one at a time, against the running
 * host. Each request acts on the adapters, the firmware or the driver and prints its answer to
 * standard output. One that cannot be met throws, which ends the program, while damaged or lost
 * frames only lower the printed counts. The report of the functions is also printed at the start
 * and after a reboot.
 */
#include "sim/nrvsim/requests.h"

#include "sim/chip/chip.h"
#include "sim/firmware/iscsi/sessions.h"
#include "sim/firmware_image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>

namespace nrvsim {
namespace {

using namespace std::chrono_literals;

constexpr size_t frame_count = 1000;
// The least that Ethernet allows, without the four bytes of the checksum.
constexpr size_t shortest_frame = 60;
constexpr uint16_t experimental_ether_type = 0x88B5;
constexpr sim::Mac peer_mac{0x02, 0, 0, 0, 0, 0x42};

constexpr auto recovery_limit = 10s;
// The driver may leave a port's first link state to its worker, which looks once a second.
constexpr auto first_link_limit = 10s;

constexpr char image_path[] = "/tmp/firmware.ufi";
constexpr char image_version[] = "12.0.1200.7";

// One NIC function, seen from both of its ends: the kernel's uplink and the chip's port. It holds
// references into the host, and is gathered anew for each request.
struct Nic {
    kernel::Uplink& uplink;
    sim::Chip& chip;
    const sim::Board& board;
    const sim::FunctionPlan& plan;
};

std::vector<Nic> nics_of(sim::Host& host)
{
    std::vector<Nic> nics;
    for (size_t adapter = 0; adapter < host.adapter_count(); ++adapter) {
        const sim::Board& board = host.firmware(adapter).board();
        for (const sim::FunctionPlan& plan : board.functions)
            if (plan.protocol == sim::Protocol::nic)
                nics.push_back({host.uplink(nics.size()), host.chip(adapter), board, plan});
    }
    return nics;
}

bool link_is_up(const kernel::Uplink& uplink)
{
    return uplink.link().state == VMK_LINK_STATE_UP;
}

// Each number gives another length and other contents.
sim::Frame numbered_frame(size_t number, const sim::Mac& to, const sim::Mac& from)
{
    // Lengths run from 60 bytes for number 0 to 1059 for number 999.
    sim::Frame frame(shortest_frame + number);
    auto next = std::ranges::copy(from, std::ranges::copy(to, frame.begin()).out).out;
    *next++ = experimental_ether_type >> 8;
    *next++ = experimental_ether_type & 0xff;
    // Fills the rest with rising bytes that wrap at 256. Number 300 starts at 44; numbers 1 and
    // 257 both start at 1, but differ in length.
    std::iota(next, frame.end(), static_cast<uint8_t>(number));
    return frame;
}

void exchange_frames(const Nic& nic)
{
    const sim::Mac own_mac = nic.board.factory_mac(nic.plan);
    size_t sent = 0, received = 0;
    for (size_t number = 0; number < frame_count; ++number) {
        const sim::Frame outgoing = numbered_frame(number, peer_mac, own_mac);
        const sim::Frame incoming = numbered_frame(number, own_mac, peer_mac);
        nic.uplink.send({.bytes = outgoing});
        nic.chip.receive(nic.plan.port, incoming);
        // Whole frames are compared, so one that was cut short or altered does not count. Both
        // ends are emptied in every round, before the next number is sent.
        received += std::ranges::count(nic.uplink.take_received(), incoming, &kernel::ReceivedFrame::bytes);
        sent += std::ranges::count(nic.chip.take_sent(nic.plan.port), outgoing);
    }
    std::printf("%s: %zu of %zu frames sent and %zu of %zu received intact\n", nic.uplink.name().c_str(), sent,
                frame_count, received, frame_count);
}

// Only Korrin will do in real time: on the other chips, the driver does not recover from an error soon after its load.
void raise_error(sim::Host& host)
{
    const std::vector<Nic> nics = nics_of(host);
    const auto nic = std::ranges::find(nics, ChipKind::korrin, [](const Nic& each) { return each.board.chip; });
    if (nic == nics.end())
        throw std::runtime_error("the request 'error' needs a korrin board");

    // Taken before the error, because the link is up at that time as well. Only an update that
    // comes later can show a recovery.
    const size_t link_updates = nic->uplink.link_updates().size();
    // Leaves only what the kernel logs from the error on.
    host.kernel().log().clear();
    nic->chip.function(nic->plan.number).raise_port_error();
    const bool recovered = host.clock().run_until(
        [&] { return nic->uplink.link_updates().size() > link_updates && link_is_up(nic->uplink); }, recovery_limit);
    // Printed before the check, so the log is also there when the recovery failed.
    std::fputs(host.kernel().log().text().c_str(), stdout);
    if (!recovered)
        throw std::runtime_error(nic->uplink.name() + " did not recover");
}

void write_image(const sim::Board& board, const std::string& root)
{
    const sim::Bytes image = sim::FirmwareImage{board.chip, image_version}.bytes();
    // The folder must exist already, since opening the file does not create it.
    std::ofstream file(root + image_path, std::ios::binary);
    // Flushing brings out a write error, such as a full disk, before success is reported.
    if (!file.write(reinterpret_cast<const char*>(image.data()), std::ssize(image)).flush())
        throw std::runtime_error("cannot write " + root + image_path);
    std::printf("%s: version %s, %zu bytes\n", image_path, image_version, image.size());
}

void reboot(sim::Host& host)
{
    if (host.reboot() != VMK_OK)
        throw std::runtime_error("the driver did not start again");
    // The driver has been loaded anew, so the links are waited for and listed again.
    report_functions(host);
}

// "refuse FUNCTION N": the first adapter refuses the command that its PCI function FUNCTION receives after N others,
// as a firmware that fails it would. The commands of other functions, such as the driver's own, do not count.
void refuse(sim::Host& host, const std::string& request)
{
    std::istringstream words(request);
    std::string word;
    unsigned function = 0;
    int skip = 0;
    // Nothing may follow the second number, not even a blank, or the end is not reached. The limit
    // on the function protects the cast below, and also catches "-1", which is read as a huge
    // unsigned number.
    if (!(words >> word >> function >> skip) || function > UINT8_MAX || skip < 0 || !words.eof())
        throw std::runtime_error("a refusal is asked for as 'refuse FUNCTION N', not as '" + request + "'");
    // With N = 0, the function's very next command is refused.
    host.firmware().inject(
        {.function = static_cast<uint8_t>(function), .skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
    std::printf("function %u refuses its command %d from now\n", function, skip);
}

// Whether the refusal asked for has struck. It is dropped either way.
void report_refusal(sim::Host& host)
{
    // Read before the faults are cleared, since the answer depends on them.
    std::puts(host.firmware().faults_struck() > 0 ? "refused" : "not refused");
    host.firmware().clear_faults();
}

// Each session and persistent login of the first adapter.
void report_sessions(sim::Host& host)
{
    auto& sessions = host.firmware().topic<sim::IscsiSessions>();
    // Being persistent and being logged in are told apart, so a persistent login whose session is
    // closed is still listed.
    for (const sim::FunctionPlan& plan : host.firmware().board().functions)
        if (plan.protocol == sim::Protocol::iscsi)
            for (const auto& [handle, session] : sessions.of(plan.number).sessions)
                std::printf("function %u: %s at %s:%u, qualifier %u, from %s, %s, %s\n", unsigned{plan.number},
                            session.key.target_name.c_str(), session.key.portal.address.text().c_str(),
                            unsigned{session.key.portal.port}, unsigned{session.key.qualifier},
                            session.key.initiator_name.c_str(), session.registration ? "persistent" : "not persistent",
                            session.login ? "logged in" : "closed");
}

} // namespace

void report_functions(sim::Host& host)
{
    const std::vector<kernel::Device*> devices = host.kernel().devices();
    // Waits until each uplink has reported its link at least once. If the limit passes first, the
    // report is printed all the same, with the state as it then is.
    host.clock().run_until(
        [&] {
            return std::ranges::none_of(devices,
                                        [](kernel::Device* device) { return device->uplink().link_updates().empty(); });
        },
        first_link_limit);
    for (kernel::Device* device : devices)
        std::printf("%s at %s: link %s\n", device->uplink().name().c_str(), device->name().c_str(),
                    link_is_up(device->uplink()) ? "up" : "down");
    for (const sim::IscsiDriver::Function& function : host.iscsi_driver().functions)
        std::printf("%s at %s\n", function.vmhba.c_str(), function.pci_name.c_str());
}

void carry_out(const std::string& request, sim::Host& host, const std::string& root)
{
    // Requests must match exactly. Only "refuse " is a prefix, and its blank keeps it apart from
    // "refused".
    if (request == "frames")
        std::ranges::for_each(nics_of(host), exchange_frames);
    else if (request == "error")
        raise_error(host);
    else if (request == "image")
        write_image(host.firmware().board(), root);
    else if (request == "reboot")
        reboot(host);
    else if (request.starts_with("refuse "))
        refuse(host, request);
    else if (request == "refused")
        report_refusal(host);
    else if (request == "sessions")
        report_sessions(host);
    else if (request == "close sessions") {
        // Restarts only the session part of the firmware. The adapter and the driver keep running,
        // unlike with the request "reboot".
        host.firmware().topic<sim::IscsiSessions>().reboot();
        std::puts("closed");
    } else
        throw std::runtime_error("there is no request '" + request + "'");
}

} // namespace nrvsim
