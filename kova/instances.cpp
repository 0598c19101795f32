// Instance numbers, and the walk over the instances of a class.
#include "kova/instances.h"

#include "kova/bit_array.h"
#include "kova/memory.h"

namespace {

multi_instance* find_class(node* parent, std::string_view class_name)
{
    if (!parent || parent->node_type != KOVA_NODE_GROUP)
        return nullptr;
    multi_instance* found = parent->u.grp->classes;
    while (found && found->class_name != class_name)
        found = found->next_class;
    return found;
}

multi_instance* add_class(node* parent, const char* class_name, uint16_t max_instance)
{
    auto added = Owned<multi_instance>::make();
    if (!added || !(added->bitfield = alloc_bitfield(max_instance)))
        return nullptr;
    added->class_name = class_name;
    added->max_instance = max_instance;
    added->next_class = parent->u.grp->classes;
    return parent->u.grp->classes = added.release();
}

void remove_class(node* parent, multi_instance* removed)
{
    multi_instance** place = &parent->u.grp->classes;
    while (*place != removed)
        place = &(*place)->next_class;
    *place = removed->next_class;
    free_bitfield(removed->bitfield);
    kova_dfree(removed);
}

// The last instance whose number is at most `number`, or null. New instances mostly come last, so it looks from there.
node* instance_up_to(const multi_instance& sisters, int number)
{
    node* candidate = sisters.last;
    while (instance_number(candidate) > number)
        candidate = candidate == sisters.first ? nullptr : candidate->prev_sibling;
    return candidate;
}

} // namespace

node* join_class(node* instance, uint16_t max_instance)
{
    node* parent = instance->parent;
    multi_instance* sisters = find_class(parent, instance->node_name);
    if (!sisters && !(sisters = add_class(parent, instance->node_name, max_instance)))
        return nullptr;
    const int number = get_first_zero(sisters->bitfield, sisters->max_instance);
    if (number < 0)
        return nullptr;

    node* lower = instance_up_to(*sisters, number);
    node* place = lower;
    if (!lower) {
        place = sisters->first ? sisters->first->prev_sibling : parent->u.grp->prev_child;
        sisters->first = instance;
    }
    if (lower == sisters->last)
        sisters->last = instance;

    set_bit(sisters->bitfield, sisters->max_instance, number);
    ++sisters->count;
    instance->u.grp->multi_instance = sisters;
    instance->u.grp->instance = number;
    return place;
}

void leave_class(node* instance)
{
    multi_instance* sisters = instance->u.grp->multi_instance;
    clear_bit(sisters->bitfield, sisters->max_instance, instance->u.grp->instance);
    if (--sisters->count == 0)
        remove_class(instance->parent, sisters);
    else if (sisters->first == instance)
        sisters->first = instance->next_sibling;
    else if (sisters->last == instance)
        sisters->last = instance->prev_sibling;
}

node* get_first_instance(node* parent, std::string_view class_name)
{
    const multi_instance* found = find_class(parent, class_name);
    return found ? found->first : nullptr;
}

node* get_instance(node* parent, std::string_view class_name, int number)
{
    const multi_instance* found = find_class(parent, class_name);
    return found && is_set(found->bitfield, found->max_instance, number) ? instance_up_to(*found, number) : nullptr;
}

node* next_instance(node* instance)
{
    return is_instance(instance) && instance != instance->u.grp->multi_instance->last ? instance->next_sibling
                                                                                      : nullptr;
}

int instance_count(node* parent, std::string_view class_name)
{
    const multi_instance* found = find_class(parent, class_name);
    return found ? found->count : 0;
}
