// Two containers that the topics of the NIC functions share.
#pragma once

#include "sim/board.h"

#include <algorithm>
#include <map>
#include <optional>

namespace sim {

// By PCI function number. A function's state comes into being with its defaults when it is first looked at.
template <typename State>
using PerFunction = std::map<uint8_t, State>;

// Objects by the id that the firmware gave them: always the lowest free one from `First` up to, not including, `End`.
// The ranges do not start at 0, so that a driver that takes an index for an id is found out.
template <typename Object, uint32_t First, uint32_t End>
struct IdTable : std::map<uint32_t, Object> {
    static constexpr uint32_t first_id = First;

    std::optional<uint32_t> add(Object object)
    {
        for (uint32_t id = First; id < End; id++)
            if (this->try_emplace(id, std::move(object)).second)
                return id;
        return {};
    }

    // Null when there is none.
    Object* lookup(uint32_t id)
    {
        const auto found = this->find(id);
        return found == this->end() ? nullptr : &found->second;
    }

    template <typename Predicate>
    bool any(Predicate matches) const
    {
        return std::ranges::any_of(*this, [&](const auto& entry) { return matches(entry.second); });
    }
};

inline Mac mac_of(const uint8_t (&field)[6])
{
    return std::to_array(field);
}

} // namespace sim
