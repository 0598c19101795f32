// A firmware update through the plug-in.
#include "sim/firmware/identity.h"
#include "sim/firmware_image.h"
#include "tests/support/plugin.h"

namespace {

SUITE_ON_EVERY_CHIP(Download);

TEST_P(Download, RunsTheLibrarysUpdate)
{
    constexpr char release[] = "12.0.1200.7";
    Host host{board(GetParam()).with_ports(1).iscsi_only()};
    host.firmware().set_recording(false);
    Plugin plugin{host};
    const sim::Bytes file = sim::FirmwareImage{GetParam(), release}.bytes();
    // Writes just the first length bytes of the image. The file name holds an accented letter, two
    // bytes on disk and one wide character in the call, so the plug-in has to convert it to find
    // the file.
    const auto download = [&](size_t length) {
        host.files.write("/tmp/v\xC3\xA9ltrix.ufi", {reinterpret_cast<const char*>(file.data()), length});
        return IMA_PhbaDownload(plugin.phba, IMA_DOWNLOAD_IMAGE_TYPE_FIRMWARE, L"/tmp/v\u00E9ltrix.ufi");
    };

    // A tenth of the image must be refused before the version in flash changes.
    EXPECT_IMA_REFUSED(download(file.size() / 10));
    EXPECT_NE(host.firmware().topic<sim::Identity>().version_on_flash, release);

    EXPECT_IMA_OK(download(file.size()));
    // The new version is read after a reboot and a restart.
    ASSERT_EQ(host.reboot(), VMK_OK);
    plugin.restart();
    EXPECT_STREQ(filled(IMA_GetPhbaProperties, plugin.phba).firmwareVersion, L"12.0.1200.7");
}

} // namespace
