// What the boot code finds in flash about a boot session: its target in region 3, and for mutual CHAP the initiator's
// credentials in region 2.
#pragma once

#include "kova-backend/backend/common/flash_region.h"
#include "kova/model.h"
#include "wire/iscsi_sessions.h"

#include <optional>

// The two regions as a run of boot target writes first read them, for a run that fails part way to write back: each
// write replaces the port's one boot target, so one that fails after another has succeeded would leave that one's.
struct BootRegionsBefore {
    std::optional<Region> boot_targets;
    std::optional<Region> initiator;

    // Writes back what was read; it fails when a region cannot be written.
    KOVA_status_t put_back() const;
};

// Makes the session's target the one boot target of its port. With `before`, each region that the run has not read
// yet is kept there as this write finds it.
KOVA_status_t KOVA_add_boottarget_tlv(node* session, BootPriority priority, uint8_t target_number,
                                      BootRegionsBefore* before = nullptr);

// The same from the firmware's record of the session, for a login that the model does not show.
KOVA_status_t KOVA_add_boottarget_tlv(const Address& to, const MGMT_SESSION_INFO& record, BootPriority priority,
                                      uint8_t target_number, BootRegionsBefore* before = nullptr);

// Where a boot target stands among those of its port, as the boot code tries them: enough to put it back there.
struct BootPlace {
    BootPriority priority;
    uint8_t target_number;
};

// Hears where a boot target stood before it leaves the flash, and answers whether it may. It refers to a callable that
// outlives it, and allocates nothing.
class BeforeBootTargetRemoval {
public:
    BeforeBootTargetRemoval() = default;
    template <typename Hear>
    BeforeBootTargetRemoval(Hear& hear)
        : hear_(&hear),
          call_([](void* own, const std::optional<BootPlace>& place) { return (*static_cast<Hear*>(own))(place); })
    {
    }

    bool operator()(const std::optional<BootPlace>& place) const { return !call_ || call_(hear_, place); }

private:
    void* hear_ = nullptr;
    bool (*call_)(void*, const std::optional<BootPlace>&) = nullptr;
};

// `removed`, when given, tells where the session's boot target stood; it has no value when the flash held none.
// `before_write` hears it before the flash is written, and may refuse, which leaves the flash as it was. `others_stay`,
// when given, tells whether the flash holds another session's boot target, which stays.
KOVA_status_t KOVA_delete_boottarget_tlv(const Address& to, const MGMT_SESSION_INFO& session,
                                         std::optional<BootPlace>* removed = nullptr,
                                         BeforeBootTargetRemoval before_write = {}, bool* others_stay = nullptr);

// Where the flash holds the session's boot target, by its record; none when it holds none of it.
std::optional<BootPlace> find_boot_place(const Region& region, const MGMT_SESSION_INFO& session);

// The boot target that has the ISID qualifier which the Session shows, or null.
ISCSI_TGT_BOOT_TLV* find_boot_target(const Region& region, node* session);
