// Reads, checks, edits and writes the image of a region.
#include "kova-backend/backend/common/flash_region.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/flash.h"

namespace {

constexpr size_t read_payload_size = 32876;
constexpr size_t read_data_offset = offsetof(READ_OBJECT_PARAMS, response.read_data);
constexpr size_t write_data_offset = offsetof(WRITE_OBJECT_PARAMS, request.write_data);
constexpr size_t max_area_size = read_payload_size - read_data_offset - sizeof(ISCSI_OBJ_RGN_HEADER);

// The object's bytes, which lie in `payload`.
std::optional<ByteView> KOVA_read_iscsi_region(const Address& to, const RegionObject& region,
                                               Payload<READ_OBJECT_PARAMS>& payload)
{
    set_fixed_text(payload->request.object_name, region.name);
    if (const KOVA_status_t status = ioctl_common_read_object_version1(to, payload); status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Reading region %d failed with status = %d", region.number, status);
        return std::nullopt;
    }

    const uint32_t length = payload->response.actual_read_length;
    const ByteView object = clip(payload.bytes(), read_data_offset, length);
    if (length == 0 || length != object.size() || !payload->response.eof) {
        LOG_ERROR("Region %d was not read whole: length = %u, eof = %d", region.number, length, payload->response.eof);
        return std::nullopt;
    }
    return object;
}

KOVA_status_t KOVA_write_iscsi_region(const Address& to, const RegionObject& region, const ISCSI_OBJ_RGN_HEADER& header,
                                      ByteView area)
{
    const size_t length = sizeof header + area.size();
    Payload<WRITE_OBJECT_PARAMS> payload(write_data_offset + length + region.write_padding);
    if (!payload)
        return fail(insufficient_buffer);

    payload->request.desired_write_length = static_cast<uint32_t>(length);
    payload->request.eof = 1;
    set_fixed_text(payload->request.object_name, region.name);
    write_at(payload.bytes(), write_data_offset, header);
    std::ranges::copy(area, payload.bytes().data() + write_data_offset + sizeof header);

    const KOVA_status_t status = ioctl_common_write_object_version1(to, payload);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Writing region %d failed with status = %d", region.number, status);
    else
        LOG_DEBUG("change_status = %d, actual_write_length = %u", payload->response.change_status,
                  payload->response.actual_write_length);
    return status;
}

} // namespace

std::optional<Region> Region::read(const Address& to, IscsiRegion number)
{
    return read(to, {formatted<flash_object_name_size>(iscsi_region_name_format, to.phba_port, number), number});
}

std::optional<Region> Region::read(const Address& to, const RegionObject& source)
{
    Region region(to, source);
    region.room_ = Buffer(max_area_size);
    Payload<READ_OBJECT_PARAMS> payload(read_payload_size);
    if (!region.room_ || !payload) {
        fail(insufficient_buffer);
        return std::nullopt;
    }

    const std::optional<ByteView> object = KOVA_read_iscsi_region(to, source, payload);
    if (!object)
        return std::nullopt;
    if (!region.load(*object)) {
        LOG_AS("KOVA_read_iscsi_region", log_error, "Region %d is malformed.", source.number);
        return std::nullopt;
    }
    return region;
}

std::optional<Region> Region::read_filled(const Address& to, IscsiRegion number)
{
    std::optional<Region> region = read(to, number);
    if (region && region->empty()) {
        LOG_AS("KOVA_read_iscsi_region", log_error, "Region %d: no TLV's present", number);
        return std::nullopt;
    }
    return region;
}

bool Region::load(ByteView object)
{
    ByteReader reader(object);
    const auto header = reader.next<ISCSI_OBJ_RGN_HEADER>();
    const std::optional<ByteView> tlvs = header ? reader.take(header->length) : std::nullopt;
    if (!tlvs)
        return false;
    header_ = *header;
    std::ranges::copy(*tlvs, room_.begin());

    size_t end = 0;
    while (const std::optional<ISCSI_GENERIC_TLV> tlv = tlv_at(end))
        end += tlv->bytes.size();
    return end == header_.length;
}

KOVA_status_t Region::write() const
{
    return KOVA_write_iscsi_region(home_, object_, header_, area());
}

std::optional<Region> Region::copy() const
{
    Region same(home_, object_);
    same.header_ = header_;
    same.room_ = Buffer(room_.size());
    if (!same.room_) {
        fail(insufficient_buffer);
        return std::nullopt;
    }
    std::ranges::copy(room_.bytes(), same.room_.begin());
    return same;
}

std::optional<ISCSI_GENERIC_TLV> Region::tlv_at(size_t offset) const
{
    const std::span<uint8_t> rest = clip(area(), offset);
    const auto head = read_at<GENERIC_ISCSI_TYPE_LEN>(rest);
    if (!head || sizeof *head + head->length > rest.size())
        return std::nullopt;
    return ISCSI_GENERIC_TLV{rest.first(sizeof *head + head->length)};
}

void Region::cut(size_t offset, size_t size)
{
    std::ranges::copy(area().subspan(offset + size), room_.begin() + offset);
    header_.length -= static_cast<uint32_t>(size);
}

bool Region::append(uint8_t type, std::initializer_list<ByteView> value)
{
    size_t length = 0;
    for (const ByteView piece : value)
        length += piece.size();
    const GENERIC_ISCSI_TYPE_LEN head{type, static_cast<uint16_t>(length)};
    if (header_.length + sizeof head + length > room_.size()) {
        LOG_AS("KOVA_write_iscsi_region", log_error, "Region %d is full.", object_.number);
        return false;
    }

    uint8_t* end = std::ranges::copy(raw_bytes(head), room_.begin() + header_.length).out;
    for (const ByteView piece : value)
        end = std::ranges::copy(piece, end).out;
    header_.length = static_cast<uint32_t>(end - room_.begin());
    return true;
}

void KOVA_remove_pad_tlv(Region& region)
{
    region.remove_if([](const ISCSI_GENERIC_TLV& tlv) { return tlv.type() == tlv_pad; });
}

bool KOVA_add_pad_tlv(Region& region)
{
    if (region.length() % tlv_area_alignment == 0)
        return true;
    constexpr uint8_t zeros[tlv_area_alignment] = {};
    const size_t excess = (region.length() + sizeof(GENERIC_ISCSI_TYPE_LEN)) % tlv_area_alignment;
    return region.append(tlv_pad, {ByteView(zeros).first((tlv_area_alignment - excess) % tlv_area_alignment)});
}
