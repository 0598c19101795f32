#include "kova-backend/linux/host_facts.h"

#include "host.h"
#include "kova/file.h"
#include "kova/log.h"

#include <ctime>

namespace {

constexpr char banner_path[] = "/etc/banner";

struct Release {
    const char* text;
    int major;
    int minor;
};

// In the order in which a line is searched.
constexpr Release releases[] = {{"6.5", 6, 5}, {"6.0", 6, 0}, {"5.5", 5, 5}, {"5.1", 5, 1},
                                {"5.0", 5, 0}, {"4.0", 4, 0}, {"4.1", 4, 1}};

const Release* find_release(const File& file)
{
    for (LineReader lines(file); lines.next();)
        for (const Release& release : releases)
            if (contains(lines.line(), release.text))
                return &release;
    return nullptr;
}

} // namespace

KOVA_status_t KOVA_get_system_name(Value& name)
{
    name = {};
    if (host_gethostname(name.data(), name.buffer().size() - 1) != 0)
        name.clear();
    return KOVA_STATUS_SUCCESS;
}

EsxEdition KOVA_get_esx_version()
{
    if (const File greeting = KOVA_file_open("/etc/issue.net", "r"))
        for (LineReader lines(greeting); lines.next();)
            if (contains(lines.line(), "ESXi"))
                return esx_hypervisor;
    return KOVA_file_open(banner_path, "r") ? esx_hypervisor : esx_classic;
}

KOVA_status_t KOVA_get_os_info(OsInfo& info)
{
    File file = KOVA_file_open(banner_path, "r");
    if (!file)
        file = KOVA_file_open("/etc/vmware-release", "r");
    if (!file)
        return KOVA_STATUS_FAILURE;

    info.name.assign("VMWare ESX Server");
    if (const Release* release = find_release(file)) {
        info.major = release->major;
        info.minor = release->minor;
    }
    return KOVA_STATUS_SUCCESS;
}

SystemTime KOVA_get_system_time()
{
    constexpr uint64_t microseconds_per_second = 1'000'000;
    constexpr int seconds_per_minute = 60;
    constexpr int first_year = 1900;

    const auto now = static_cast<time_t>(host_time_us() / microseconds_per_second);
    tm local{};
    tm utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);

    // Taken for a local time, the UTC reading lies behind the present by the bias.
    utc.tm_isdst = -1;
    const auto utc_bias = static_cast<int16_t>((now - mktime(&utc)) / seconds_per_minute);
    LOG_DEBUG("utc_bias = %d", utc_bias);

    return {.year = static_cast<uint16_t>(local.tm_year + first_year),
            .month = static_cast<uint16_t>(local.tm_mon + 1),
            .day = static_cast<uint16_t>(local.tm_mday),
            .hour = static_cast<uint16_t>(local.tm_hour),
            .minute = static_cast<uint16_t>(local.tm_min),
            .second = static_cast<uint16_t>(local.tm_sec),
            .utc_bias = utc_bias};
}
