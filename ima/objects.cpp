// Which node each type of id names, the id check, and the list builder.
#include "ima/objects.h"

#include <algorithm>

namespace ima {

IMA_OWNER_ID MyOwnerId;

namespace {

struct Kind {
    ObjectTypes types;
    const char* class_name; // of the node that the id carries
    bool instance;          // a multi-instance class, whose name ends in the instance number; else a fixed group
    int depth;              // of the node below its iSCSIPhysicalHBA
    bool in_logical_hba;
};

constexpr Kind kinds[] = {
    {type::phba | type::lnp, "iSCSIPhysicalHBA", true, 0, false},
    {type::network_portal, "TCPIPConfiguration", false, 2, false},
    {type::pnp, "NICConfiguration", false, 2, false},
    {type::lhba, "LogicalHBA", true, 1, true},
    {type::discovery_address, "SendTargetPortal", true, 3, true},
    {target_portals, "TargetPortal", true, 3, true},
    {type::lu, "LUN", true, 3, true},
    {type::session, "Session", true, 3, true},
    {type::connection, "Connection", true, 4, true},
};

constexpr size_t first_list_room = 16;

// Null for the types that name no node.
const Kind* kind_of(IMA_OBJECT_TYPE type)
{
    const Kind* const kind = std::ranges::find_if(kinds, [&](const Kind& k) { return k.types & 1U << type; });
    return kind != std::end(kinds) ? kind : nullptr;
}

// Whether a group's name is that of the class: the bare name of a fixed group, or an instance's with its number.
bool names_one_of(const Text& name, std::string_view class_name, bool instance)
{
    std::string_view rest = name;
    if (!rest.starts_with(class_name))
        return false;
    rest.remove_prefix(class_name.size());
    if (!instance)
        return rest.empty();
    return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

// Tags are used again, so an id can outlive its node. It passes only while its node is of the very class that the
// plug-in wrote into it, a portal of a target for the ids of targets, so that a tag which the model has since given
// to another kind of node names nothing.
IMA_STATUS ValidateOidTag(const IMA_OID& oid)
{
    const Kind* const kind = kind_of(oid.objectType);
    if (!kind)
        return IMA_ERROR_INCORRECT_OBJECT_TYPE;

    Walk walk;
    const Object object(walk, oid);
    bool fits = names_one_of(object.name(), kind->class_name, kind->instance);
    if (fits && object.is(target_portals))
        fits = names_one_of(Get_Target_tag(object).name(), "Target", true);
    if (walk.ok() && fits && oid.ownerId == MyOwnerId)
        return IMA_STATUS_SUCCESS;
    // Most often an id that a client kept across a clean-up, whose tag the model built since gave to nothing of its
    // type. One whose tag it gave to another object of the type passes, so the message asks for ids anew.
    KOVA_set_last_status(__func__, KOVA_STATUS_INVALID_VALUE,
                         "The object id names no object of its type. The ids given out before the plug-in's last "
                         "clean-up are not kept by the next start, so take them again from its lists; an id holds the "
                         "owner id that the plug-in was initialised with.");
    return IMA_ERROR_OBJECT_NOT_FOUND;
}

} // namespace

IMA_OID oid_of(IMA_OBJECT_TYPE type, node_tag_t tag)
{
    return {type, MyOwnerId, static_cast<IMA_UINT64>(int64_t{tag})};
}

IMA_STATUS check_type(const IMA_OID& oid, ObjectTypes accepted)
{
    if (oid.objectType < IMA_OBJECT_TYPE_PLUGIN || oid.objectType > IMA_VMW_OBJECT_TYPE_ROUTE)
        return IMA_ERROR_INVALID_OBJECT_TYPE;
    return accepted & 1U << oid.objectType ? IMA_STATUS_SUCCESS : IMA_ERROR_INCORRECT_OBJECT_TYPE;
}

IMA_STATUS CheckParameters(const IMA_OID& oid, ObjectTypes accepted)
{
    const IMA_STATUS status = check_type(oid, accepted);
    return status != IMA_STATUS_SUCCESS ? status : ValidateOidTag(oid);
}

IMA_STATUS not_supported(const IMA_OID& oid, ObjectTypes accepted)
{
    const IMA_STATUS status = CheckParameters(oid, accepted);
    return status != IMA_STATUS_SUCCESS ? status : IMA_ERROR_NOT_SUPPORTED;
}

IMA_STATUS flag_not_supported(const IMA_OID& oid, ObjectTypes accepted, IMA_BOOL flag)
{
    return is_boolean(flag) ? not_supported(oid, accepted) : IMA_ERROR_INVALID_PARAMETER;
}

Object::Object(Walk& walk, const IMA_OID& oid)
    : Node(walk, static_cast<node_tag_t>(oid.objectSequenceNumber)), type_(oid.objectType)
{
}

Node Object::ancestor(int levels) const
{
    Node node = *this;
    while (levels-- > 0)
        node = node.parent();
    return node;
}

Node Object::function() const
{
    return ancestor(kind_of(type_)->depth);
}

Node Object::logical_hba() const
{
    const Kind& kind = *kind_of(type_);
    return kind.in_logical_hba ? ancestor(kind.depth - 1) : function().group("LogicalHBA0");
}

Node Object::options_holder() const
{
    return is(target_portals) ? Get_Target_tag(*this) : Node(*this);
}

const char* Object::options_name() const
{
    if (is(target_portals))
        return "TargetLoginOptions";
    return is(type::lhba) ? "InitiatorLoginOptions" : "SendTargetPortalLoginOptions";
}

void OidList::add(Node node)
{
    if (!walk_.ok())
        return;
    if (count_ == room_) {
        room_ = std::max(first_list_room, 2 * room_);
        Block<node_tag_t[]> larger = allocate_array<node_tag_t>(room_);
        if (!larger)
            return walk_.note(no_memory_);
        std::copy_n(tags_.get(), count_, larger.get());
        tags_ = std::move(larger);
    }
    tags_[count_++] = node.tag();
}

void OidList::add(const Instances& nodes)
{
    for (const Node node : nodes)
        add(node);
}

void OidList::hand_over(IMA_OID_LIST*& list) const
{
    if (!walk_.ok())
        return;
    Block<IMA_OID_LIST> block = allocate<IMA_OID_LIST>(offsetof(IMA_OID_LIST, oids) + count_ * sizeof(IMA_OID));
    if (!block)
        return walk_.note(no_memory_);

    block->oidCount = static_cast<IMA_UINT>(count_);
    std::transform(tags_.get(), tags_.get() + count_, block->oids, [&](node_tag_t tag) { return oid_of(type_, tag); });
    list = block.release();
}

} // namespace ima
