/*
 * Turns the counters of a port into the statistics reply of the chip at hand. The layout is chosen
 * once from the chip kind, then decides which command is served, how long the reply is and which
 * words a counter fills. A Korrin request names its port and may ask for a reset, while other
 * chips report the port of the calling function.
 */
#include "sim/firmware/statistics.h"

#include "sim/firmware/queues.h"

namespace sim {
namespace {

const TopicRegistration<Statistics> registration;

StatisticsLayout layout_of(ChipKind chip)
{
    switch (chip) {
    case ChipKind::tidewell2:
        return StatisticsLayout::tidewell2;
    case ChipKind::tidewell3:
        return StatisticsLayout::tidewell3;
    case ChipKind::korrin:
        return StatisticsLayout::korrin;
    default:
        return StatisticsLayout::orvale;
    }
}

} // namespace

Statistics::Statistics(Firmware& firmware)
    : firmware_(firmware), layout_(layout_of(firmware.chip())), ports_(firmware.board().ports)
{
    // For the other chips the value of the layout doubles as the command's version, so renumbering
    // StatisticsLayout changes what is served.
    if (layout_ == StatisticsLayout::korrin)
        firmware.handle(op::nic::get_port_statistics, this, &Statistics::report_port);
    else
        firmware.handle(
            op::nic::get_statistics, [this](Command& command) { return report(command, command.function.port); },
            int(layout_));
}

Status Statistics::report(Command& command, uint8_t port)
{
    const StatisticsFormat format = statistics_format(layout_);
    std::vector<uint32_t> words((format.command_size - sizeof(IOCTL_HEADER)) / sizeof(uint32_t));

    for (size_t which = 0; which < size_t(NicCounter::count); which++) {
        // A counter that is the sum of several words is spread over them.
        const CounterWords place = counter_words(NicCounter(which), layout_, port);
        const uint32_t value = counter(port, NicCounter(which));
        // Adding i before the division makes the shares sum to the value: 7 over three words gives
        // 2, 2 and 3.
        for (size_t i = 0; i < place.count; i++)
            words.at(place.first + i) += uint32_t((value + i) / place.count);
    }
    // These drops belong to the calling function's queues, not to the port, and the queue's id
    // picks the word.
    if (format.queue_drops_word)
        for (const auto& [id, queue] : firmware_.topic<Queues>().of(command.function.number).receive)
            words.at(*format.queue_drops_word + id) = queue.no_buffer_drops;

    return command.reply_bytes({reinterpret_cast<const uint8_t*>(words.data()), words.size() * sizeof(uint32_t)});
}

Status Statistics::report_port(Command& command)
{
    const auto request = command.read<PortStatisticsParams>().request;
    if (request.port >= ports_.size())
        return illegal_field;

    // The report comes before the reset, so the reply still holds the counts that are cleared.
    const Status status = report(command, uint8_t(request.port));
    if (request.reset)
        ports_[request.port] = {};
    return status;
}

} // namespace sim
