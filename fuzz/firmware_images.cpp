// Firmware images, through UpgradeFlashROM. An image has megabytes of which the library parses only the start, so an
// input is a count of empty blocks to append, and then that start.
#include "fuzz/rig.h"
#include "fuzz/target.h"
#include "sim/firmware_image.h"

#include <filesystem>

namespace {

constexpr char image_path[] = "/tmp/veltrix.ufi";
constexpr size_t block_size = 0x10000;
constexpr size_t small_size = 256;
constexpr size_t directory_room = 2304;

// The directory is moved to just behind the header, where the library finds it as well.
Bytes start_of(const sim::FirmwareImage& image)
{
    Bytes file = image.bytes();
    if (image.chip != ChipKind::korrin) {
        file.resize(image.directory_position() + directory_room);
        file.erase(file.begin() + image.header_size(), file.begin() + image.directory_position());
    }
    return file;
}

std::vector<Bytes> seeds(ChipKind chip)
{
    sim::FirmwareImage image{chip, "12.0.1200.7"};
    image.object_size = small_size;
    for (sim::ImageRegion& region : image.regions)
        region.size = small_size;
    std::vector<Bytes> inputs{input_of(uint8_t{0}, start_of(image)), input_of(uint8_t{UINT8_MAX}, start_of(image))};

    image.big_endian = true;
    image.image_ids = {0, sim::FirmwareImage::flashable};
    for (sim::ImageRegion& region : image.regions)
        region.offset = 0;
    inputs.push_back(input_of(uint8_t{0}, start_of(image)));
    return inputs;
}

void run(ChipKind chip, Input input)
{
    const Rig& on = rig(small_board(chip));
    const size_t blocks = input.take<uint8_t>();
    on.host.files.write(image_path, input.text());
    std::filesystem::resize_file(on.host.files.root() + image_path, input.text().size() + blocks * block_size);
    on.library.run("Tidewell0/UpgradeFlashROM", {{"UFIFileName", image_path}});
}

} // namespace

const Target firmware_image_target{"firmware-images", seeds, run};
