// An iSCSI or NIC configuration region of the flash, as an image that is read whole, edited and written back whole.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/linux/address.h"
#include "kova/memory.h"
#include "kova_status.h"
#include "wire/flash.h"
#include "wire/iscsi_regions.h"

#include <initializer_list>

// One TLV of an image, from its type byte on. It may be changed in place.
struct ISCSI_GENERIC_TLV {
    std::span<uint8_t> bytes;

    uint8_t type() const { return bytes[0]; }

    // Null when the TLV is too short to be that record.
    template <typename Record>
    Record* as() const
    {
        return record_in<Record>(bytes);
    }
};

struct RegionObject {
    Text<flash_object_name_size> name;
    uint8_t number;
    size_t write_padding = 0; // the zeros that follow the image in a write
};

// Its TLVs always fill its area exactly: an object for which that does not hold is not read.
class Region {
public:
    // There is none when the object cannot be read or is malformed, which has been logged.
    static std::optional<Region> read(const Address& to, const RegionObject& object);
    static std::optional<Region> read(const Address& to, IscsiRegion number);
    // The same, but also none for a region without TLVs, which the firmware has not set up.
    static std::optional<Region> read_filled(const Address& to, IscsiRegion number);

    // Writes it back to where it came from, with the header that it had.
    KOVA_status_t write() const;

    // An image of its own with the same bytes, which can be written back where an edit that followed must be undone.
    // None without memory.
    std::optional<Region> copy() const;

    size_t length() const { return header_.length; } // of the TLVs
    bool empty() const { return length() == 0; }

    // The first TLV of this type that is long enough for the record and passes the test, or null.
    template <typename Record, typename Test>
    Record* find(uint8_t type, Test passes) const
    {
        for (size_t offset = 0; const std::optional<ISCSI_GENERIC_TLV> tlv = tlv_at(offset);) {
            if (Record* const record = tlv->as<Record>(); record && tlv->type() == type && passes(*record))
                return record;
            offset += tlv->bytes.size();
        }
        return nullptr;
    }

    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (size_t offset = 0; const std::optional<ISCSI_GENERIC_TLV> tlv = tlv_at(offset);) {
            visit(*tlv);
            offset += tlv->bytes.size();
        }
    }

    template <typename Test>
    void remove_if(Test passes)
    {
        for (size_t offset = 0; const std::optional<ISCSI_GENERIC_TLV> tlv = tlv_at(offset);) {
            if (passes(*tlv))
                cut(offset, tlv->bytes.size());
            else
                offset += tlv->bytes.size();
        }
    }

    // Adds a TLV whose value is the given pieces. False when the region would grow too long to be read again.
    [[nodiscard]] bool append(uint8_t type, std::initializer_list<ByteView> value);

private:
    Region(const Address& home, const RegionObject& object) : home_(home), object_(object) {}

    bool load(ByteView object);
    std::span<uint8_t> area() const { return room_.bytes().first(header_.length); }
    std::optional<ISCSI_GENERIC_TLV> tlv_at(size_t offset) const;
    void cut(size_t offset, size_t size);

    Address home_;
    RegionObject object_;
    ISCSI_OBJ_RGN_HEADER header_{};
    Buffer room_; // for the longest area, so that no edit needs memory
};

// An edit that changes a region's length starts with the first of these and ends with the second.
void KOVA_remove_pad_tlv(Region& region);
[[nodiscard]] bool KOVA_add_pad_tlv(Region& region);
