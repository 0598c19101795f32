// What the firmware makes of new code: Orvale checks its signature, and its version becomes the one on flash.
#include "sim/firmware/flash.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/objects.h"
#include "sim/firmware_image.h"

namespace sim {
namespace {

// What take_object answers to the write of a firmware object.
constexpr uint8_t no_change = 0, change_after_reset = 1;

class Updates : public Topic {
public:
    explicit Updates(Firmware& firmware) : chip_(firmware.chip()), identity_(firmware.topic<Identity>())
    {
        // Regions are checked on every chip; Korrin in addition takes its firmware as a whole
        // object.
        firmware.topic<Flash>().on_commit([this](auto image) { return take_region(image); });
        if (chip_ != ChipKind::korrin)
            return;
        Objects& objects = firmware.topic<Objects>();
        // The object starts out as an image of the active version, so it has contents before any
        // update.
        objects.contents[korrin_firmware_object] = FirmwareImage{chip_, identity_.active_version}.bytes();
        objects.on_write(korrin_firmware_object, [this](const Bytes& object) { return take_object(object); });
    }

private:
    Status take_region(std::span<const uint8_t> image)
    {
        const std::optional<RegionLabel> label = label_of(image);
        // Data without a label is no code, so it is accepted and changes no version.
        if (!label)
            return success;
        if (chip_ == ChipKind::orvale && label->signature == Signature::missing)
            return {FW_STATUS_IMAGE_REJECTED, FW_DETAIL_SIGNATURE_MISSING};
        if (chip_ == ChipKind::orvale && label->signature == Signature::forged)
            return {FW_STATUS_IMAGE_REJECTED, FW_DETAIL_SIGNATURE_INVALID};
        // The signature checks come first, so a rejected image leaves the version on flash as it
        // was. Labelled components other than the firmware are accepted without touching it.
        if (label->component == Component::firmware)
            identity_.version_on_flash = label->version;
        return success;
    }

    uint8_t take_object(const Bytes& object)
    {
        // The active version stays as it is here. Writing the same version again therefore answers
        // no_change, and a different one change_after_reset.
        identity_.version_on_flash = version_of_object(object);
        return identity_.version_on_flash == identity_.active_version ? no_change : change_after_reset;
    }

    ChipKind chip_;
    Identity& identity_;
};

const TopicRegistration<Updates> registration;

} // namespace
} // namespace sim
