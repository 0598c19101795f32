// Reading the firmware's counters and the die temperature.
#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"

namespace {

constexpr uint32_t TEMPERATURE_QUERY_LENGTH = 8;

// The hardware counts in 16 bits.
uint32_t nrvnet_widen(uint32_t total, uint16_t reading)
{
    return total + static_cast<uint16_t>(reading - total);
}

// The port and the queue ids come from the firmware, so no word is read that the reply does not have.
void nrvnet_parseStats(nrvnet_adapter& adapter, std::span<const uint32_t> reply)
{
    const StatisticsLayout layout = adapter.chip.statsLayout;
    for (size_t counter = 0; counter < adapter.hwStats.counters.size(); ++counter) {
        const CounterWords words = counter_words(static_cast<NicCounter>(counter), layout, adapter.physPort);
        if (words.count == 0 || words.first + words.count > reply.size())
            continue;
        uint32_t sum = 0;
        for (const uint32_t word : reply.subspan(words.first, words.count))
            sum += word;
        adapter.hwStats.counters[counter] = sum;
    }

    const std::optional<uint16_t> queueDrops = statistics_format(layout).queue_drops_word;
    if (!queueDrops)
        return;
    for (nrvnet_rxObj& rxo : adapter.rxRings())
        if (const size_t word = *queueDrops + rxo.q.id; rxo.q.created && word < reply.size())
            rxo.rx_no_dma_frags = nrvnet_widen(rxo.rx_no_dma_frags, static_cast<uint16_t>(reply[word]));
}

// Lends the statistics buffer to a query. It does not come back from one that goes unanswered, but then no further
// command is sent before a reset has made a new one.
int nrvnet_queryStats(nrvnet_adapter& adapter, Opcode opcode, uint8_t version, PortStatisticsParams request,
                      const char* name)
{
    if (!adapter.statsBuffer)
        return -VMK_BUSY;
    const uint32_t length = statistics_format(adapter.chip.statsLayout).command_size - sizeof(IOCTL_HEADER);
    nrvnet_dmaCommand<PortStatisticsParams> command{
        adapter, opcode, {.version = version, .length = length}, std::move(adapter.statsBuffer)};
    command->request = request.request;

    const int status = command.sleep(name);
    if (status == 0)
        nrvnet_parseStats(adapter, {reinterpret_cast<const uint32_t*>(command.payload()), length / sizeof(uint32_t)});
    command.leave();
    adapter.statsBuffer = std::move(command.buffer);
    return status;
}

int nrvnet_cmdGetStats(nrvnet_adapter& adapter)
{
    const auto version = static_cast<uint8_t>(adapter.chip.statsLayout);
    return nrvnet_queryStats(adapter, op::nic::get_statistics, version, {}, "GetStats");
}

int nrvnet_cmdGetPportStats(nrvnet_adapter& adapter)
{
    const PortStatisticsParams port{.request = {.port = static_cast<uint16_t>(adapter.portNum)}};
    return nrvnet_queryStats(adapter, op::nic::get_port_statistics, 0, port, "GetPportStats");
}

// The completion's handling stores the temperature.
void nrvnet_cmdGetDieTemperature(nrvnet_adapter& adapter)
{
    nrvnet_sender command{adapter, sizeof(IOCTL_HEADER) + TEMPERATURE_QUERY_LENGTH};
    nrvnet_cmdHdrPrepare(command, op::common::get_additional_attributes, {});
    if (const int status = command.sleep("GetDieTemperature"); status != 0 && status != -VMK_BUSY)
        adapter.dieTempCountdown = 0;
}

void nrvnet_countTowardsTemperature(nrvnet_adapter& adapter)
{
    const uint32_t countdown = adapter.dieTempCountdown;
    if (countdown > 1) {
        adapter.dieTempCountdown = countdown - 1;
    } else if (countdown == 1) {
        adapter.dieTempCountdown = NRVNET_DIE_TEMP_INTERVAL;
        nrvnet_cmdGetDieTemperature(adapter);
    }
}

} // namespace

int nrvnet_refreshStats(nrvnet_adapter& adapter)
{
    if (adapter.statsPending.exchange(true))
        return -VMK_BUSY;
    nrvnet_countTowardsTemperature(adapter);
    const int status = adapter.chip.isKorrin() ? nrvnet_cmdGetPportStats(adapter) : nrvnet_cmdGetStats(adapter);
    adapter.statsPending = false;
    return status;
}
