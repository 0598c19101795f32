// Object ids: how they carry the model's tags, the check that each one passes on its way in, and lists of them.
#pragma once

#include "ima/block.h"
#include "ima/model.h"

namespace ima {

// Stamped into every id that is written, and required of every id that is given.
extern IMA_OWNER_ID MyOwnerId;

// A set of object types, in which bit n stands for type n.
using ObjectTypes = uint32_t;

namespace type {
inline constexpr ObjectTypes lhba = 1U << IMA_OBJECT_TYPE_LHBA;
inline constexpr ObjectTypes phba = 1U << IMA_OBJECT_TYPE_PHBA;
inline constexpr ObjectTypes network_portal = 1U << IMA_OBJECT_TYPE_NETWORK_PORTAL;
inline constexpr ObjectTypes lnp = 1U << IMA_OBJECT_TYPE_LNP;
inline constexpr ObjectTypes pnp = 1U << IMA_OBJECT_TYPE_PNP;
inline constexpr ObjectTypes target = 1U << IMA_OBJECT_TYPE_TARGET;
inline constexpr ObjectTypes lu = 1U << IMA_OBJECT_TYPE_LU;
inline constexpr ObjectTypes discovery_address = 1U << IMA_OBJECT_TYPE_DISCOVERY_ADDRESS;
inline constexpr ObjectTypes static_target = 1U << IMA_OBJECT_TYPE_STATIC_DISCOVERY_TARGET;
inline constexpr ObjectTypes connection = 1U << IMA_OBJECT_TYPE_CONNECTION;
inline constexpr ObjectTypes session = 1U << IMA_OBJECT_TYPE_SESSION;
} // namespace type

// A target has no id of its own: both of these types carry one of its portals.
inline constexpr ObjectTypes target_portals = type::target | type::static_target;
inline constexpr ObjectTypes with_login_options = type::lhba | target_portals | type::discovery_address;

IMA_OID oid_of(IMA_OBJECT_TYPE type, node_tag_t tag);

inline IMA_OID oid_of(IMA_OBJECT_TYPE type, Node node)
{
    return oid_of(type, node.tag());
}

// The first looks at the id's type alone; the second also at its node and its owner.
IMA_STATUS check_type(const IMA_OID& oid, ObjectTypes accepted);
IMA_STATUS CheckParameters(const IMA_OID& oid, ObjectTypes accepted);

// The node of an id that has passed the check, and the nodes that it leads to.
class Object : public Node {
public:
    Object(Walk& walk, const IMA_OID& oid);

    bool is(ObjectTypes types) const { return types & 1U << type_; }

    Node function() const; // the iSCSIPhysicalHBA
    Node logical_hba() const;
    Node network() const { return function().group("Network"); }

    // Visits all targets of a logical HBA, or the one that a portal belongs to.
    template <typename Visit>
    void for_each_target(Visit visit) const
    {
        if (!is(type::lhba))
            return visit(Get_Target_tag(*this));
        for (const Node target : Kova_Get_Child_Tags(*this, "Target"))
            visit(target);
    }

    // For the types `with_login_options`: the group, or its holder and its name.
    Node login_options() const { return options_holder().group(options_name()); }
    Node options_holder() const;
    const char* options_name() const;

    // What the associated-object fields of a record name.
    IMA_OID node_oid() const { return oid_of(IMA_OBJECT_TYPE_NODE, function()); }
    IMA_OID lhba_oid() const { return oid_of(IMA_OBJECT_TYPE_LHBA, logical_hba()); }

private:
    Node ancestor(int levels) const;

    IMA_OBJECT_TYPE type_;
};

// The guard of every entry point that takes an id: checks it, walks `steps` from its object, and gives the status.
template <typename Steps>
IMA_STATUS with_object(const IMA_OID& oid, ObjectTypes accepted, Steps steps)
{
    if (const IMA_STATUS status = CheckParameters(oid, accepted))
        return status;
    Walk walk;
    steps(Object(walk, oid));
    return walk.status();
}

// Zero-fills an output record. False when there is none.
template <typename Record>
bool clear(Record* record)
{
    return record && memset(record, 0, sizeof *record);
}

inline bool is_boolean(IMA_BOOL value)
{
    return value <= IMA_TRUE;
}

// For what the adapter cannot do. A bad flag, and then a bad id, still get their own statuses.
IMA_STATUS not_supported(const IMA_OID& oid, ObjectTypes accepted);
IMA_STATUS flag_not_supported(const IMA_OID& oid, ObjectTypes accepted, IMA_BOOL flag);

// Gathers any number of nodes, and hands them over as one block of ids.
class OidList {
public:
    // Entry points differ in the status that they give when memory runs out.
    OidList(Walk& walk, IMA_OBJECT_TYPE type, IMA_STATUS no_memory) : walk_(walk), type_(type), no_memory_(no_memory) {}

    void add(Node node);
    void add(const Instances& nodes);

    // Does nothing once the walk has failed.
    void hand_over(IMA_OID_LIST*& list) const;

private:
    Walk& walk_;
    IMA_OBJECT_TYPE type_;
    IMA_STATUS no_memory_;
    Block<node_tag_t[]> tags_;
    size_t count_ = 0;
    size_t room_ = 0;
};

// An entry point that lists the objects of one type which `gather(object, found)` finds from an id.
template <typename Gather>
IMA_STATUS list_from(const IMA_OID& oid, ObjectTypes accepted, IMA_OBJECT_TYPE listed, IMA_OID_LIST** list,
                     Gather gather, IMA_STATUS no_memory = IMA_ERROR_INVALID_PARAMETER)
{
    if (!list)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, accepted, [&](const Object& object) {
        OidList found(object.walk(), listed, no_memory);
        gather(object, found);
        found.hand_over(*list);
    });
}

} // namespace ima
