// Gathers, commits, erases and reads the simulated flash.
#include "sim/firmware/flash.h"

#include "sim/firmware/flash_layout.h"
#include "sim/firmware/pattern.h"
#include "sim/firmware_image.h"

#include <stdexcept>
#include <utility>

namespace sim {
namespace {

// The request words before the data; write and read requests and their answers share this layout.
constexpr size_t data_offset = offsetof(FLASHROM_PARAMS, data_buffer);

bool inside_flash(size_t offset, size_t size)
{
    // Written as a subtraction because offset + size could wrap around. An empty range at the very
    // end still counts as inside.
    return offset <= flash_size && size <= flash_size - offset;
}

// The op type that a flash dump uses also names a region, of which the host only ever reads the checksum.
bool reads_by_offset(const FLASHROM_PARAMS& request)
{
    // A four-byte read is taken as one of the region's checksum, other sizes as part of a dump.
    if (request.op_type == ENUM_MGMT_FLASHROM_OPTYPE_ISM_AND_VECTORS)
        return request.data_buffer_size != sizeof(uint32_t);
    return request.op_type == ENUM_MGMT_FLASHROM_OPTYPE_ROM_OFFSET_SPECIFIED;
}

// Calls `visit(page, start in the page, bytes done, length)` for each page that a range touches.
void for_each_page(size_t offset, size_t size, size_t page_size, const auto& visit)
{
    if (!inside_flash(offset, size))
        throw std::out_of_range("a range outside the flash");
    // With pages of 4096 bytes, 200 bytes at offset 4000 give two visits: page 0 from 4000 for 96
    // bytes, then page 1 from 0 for 104 bytes with 96 already done. An empty range gives none.
    for (size_t done = 0; done < size;) {
        const size_t start = (offset + done) % page_size;
        const size_t length = std::min(page_size - start, size - done);
        visit((offset + done) / page_size, start, done, length);
        done += length;
    }
}

const TopicRegistration<Flash> registration;

} // namespace

Flash::Flash(Firmware& firmware) : firmware_(firmware)
{
    firmware.handle(op::common::write_flash, this, &Flash::write_flash);
    firmware.handle(op::common::read_flash, this, &Flash::read_flash);
}

Bytes Flash::region(uint32_t op_type) const
{
    const auto held = firmware_.lock();
    const auto found = regions_.find(op_type);
    return found == regions_.end() ? Bytes{} : found->second;
}

void Flash::set_region(uint32_t op_type, Bytes contents)
{
    const auto held = firmware_.lock();
    regions_[op_type] = std::move(contents);
}

Bytes Flash::read(size_t offset, size_t size) const
{
    const auto held = firmware_.lock();
    // Pages that were never written have no entry and read as erased bytes.
    Bytes data(size, erased);
    for_each_page(offset, size, page_size, [&](size_t page, size_t start, size_t done, size_t length) {
        if (const auto found = pages_.find(page); found != pages_.end())
            std::memcpy(&data[done], &found->second[start], length);
    });
    return data;
}

void Flash::write(size_t offset, std::span<const uint8_t> data)
{
    const auto held = firmware_.lock();
    for_each_page(offset, data.size(), page_size, [&](size_t page, size_t start, size_t done, size_t length) {
        // A new page starts out erased and an existing one is kept, so the bytes around a partial
        // write survive.
        Bytes& stored = pages_.try_emplace(page, page_size, erased).first->second;
        std::memcpy(&stored[start], &data[done], length);
    });
}

std::vector<uint32_t> Flash::commits() const
{
    const auto held = firmware_.lock();
    return commits_;
}

void Flash::on_erase(uint32_t op_type, std::function<void()> reset)
{
    on_erase_by(op_type, [reset](const FunctionPlan&) { reset(); });
}

void Flash::on_erase_by(uint32_t op_type, std::function<void(const FunctionPlan&)> reset)
{
    const auto held = firmware_.lock();
    resets_[op_type].push_back(std::move(reset));
}

// A refused chunk ends its image, so that the next attempt starts afresh.
void Flash::command_failed(Opcode opcode)
{
    // The firmware reports failures of every command here, injected and silent ones included; only
    // a flash write concerns the gathered image.
    if (opcode == op::common::write_flash)
        gathered_.reset();
}

Status Flash::write_flash(Command& command)
{
    const auto request = command.read<FLASHROM_PARAMS>();
    // The chunk must lie wholly within the payload, or the subspan below would reach past its end.
    if (data_offset + request.data_buffer_size > command.payload.size())
        return illegal_field;

    if (request.op_code == flash_op_erase) {
        erase(request.op_type, command.function);
        return success;
    }
    if (request.op_code != flash_op_save && request.op_code != flash_op_commit)
        return illegal_field;

    // A commit carries a chunk as well, so its data is gathered before the image is committed. Any
    // failure returned from here makes the firmware call command_failed, which drops the image.
    Status status = gather(request, command.payload.subspan(data_offset, request.data_buffer_size));
    if (status == success && request.op_code == flash_op_commit)
        status = commit();
    if (status != success)
        return status;

    // The answer takes the place of the four request words, as it does for any command.
    return command.reply_bytes(Bytes(data_offset));
}

Status Flash::gather(const FLASHROM_PARAMS& request, std::span<const uint8_t> chunk)
{
    // The start of a piece of code also ends an image that the host gave up halfway.
    if (!gathered_ || gathered_->op_type != request.op_type || label_of(chunk))
        gathered_ = Gathered{request.op_type, request.offset};

    // Chunks sent by offset must follow on without a gap: after 0x800 bytes from 0x1000 the next
    // must start at 0x1800. The first chunk always fits, since it set the start itself.
    const bool by_offset = request.op_type == ENUM_MGMT_FLASHROM_OPTYPE_ROM_OFFSET_SPECIFIED;
    if (by_offset && request.offset != gathered_->offset + gathered_->data.size())
        return illegal_field;
    // For a region, the bytes gathered so far stand in for the offset, which limits the whole
    // image to the size of the flash.
    if (!inside_flash(by_offset ? request.offset : gathered_->data.size(), chunk.size()))
        return illegal_field;

    gathered_->data.insert(gathered_->data.end(), chunk.begin(), chunk.end());
    return success;
}

Status Flash::commit()
{
    // Taking the image out first means that a refused one is not left for the next chunk to
    // extend. This needs a gathered image, which the successful gather just before guarantees.
    const auto [op_type, offset, image] = *std::exchange(gathered_, std::nullopt);
    if (const Status status = inspect_ ? inspect_(image) : success; status != success)
        return status;

    const bool by_offset = op_type == ENUM_MGMT_FLASHROM_OPTYPE_ROM_OFFSET_SPECIFIED;
    if (by_offset)
        write(offset, image);
    else
        regions_[op_type] = image;
    // Keeps the two views in step. An image written by offset also becomes the region that starts
    // exactly there; one written by op type is also copied to its place if it fits. A larger one
    // is kept in the region only.
    for (const FlashPlace& place : flash_layout(firmware_.chip())) {
        if (by_offset && place.offset == offset)
            regions_[place.op_type] = image;
        else if (place.op_type == op_type && image.size() <= place.size)
            write(place.offset, image);
    }
    commits_.push_back(op_type);
    return success;
}

void Flash::erase(uint32_t op_type, const FunctionPlan& issuer)
{
    regions_.erase(op_type);
    // Callbacks run in the order they were added, after the region is gone, and learn which
    // function erased it.
    for (const auto& reset : resets_[op_type])
        reset(issuer);
}

Status Flash::read_flash(Command& command) const
{
    const auto request = command.read<FLASHROM_PARAMS>();
    const size_t size = request.data_buffer_size;
    // Bounding the range also keeps the padding below within the size of the flash.
    if (request.op_code != flash_op_report || !inside_flash(request.offset, size))
        return illegal_field;

    Bytes data;
    if (reads_by_offset(request)) {
        data = read(request.offset, size);
    } else {
        data = region(request.op_type);
        // Padding and then cutting the front leaves exactly the requested size: for a region of 10
        // bytes, a read of 4 at offset 8 yields its last two bytes and two of 0xFF. An erased
        // region reads as 0xFF throughout.
        data.resize(request.offset + size, erased);
        data.erase(data.begin(), data.begin() + request.offset);
    }
    return command.reply_bytes(head_and_data(request, data_offset, data));
}

} // namespace sim
