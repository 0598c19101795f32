// Writing and reading the records of how groups and links came to be.
#include "kova/creation_record.h"

#include "kova/hierarchy.h"

#include <algorithm>

namespace {

constexpr char no_params[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {};

bool collect_persistent(node* parent, Array<node*>& found)
{
    for (node* child : children(parent)) {
        const persistency* record = creation_record(child);
        if (record && record->priority != 0 && !found.push_back(child))
            return false;
        if (!collect_persistent(child, found))
            return false;
    }
    return true;
}

} // namespace

persistency* creation_record(node* n)
{
    if (n && n->node_type == KOVA_NODE_GROUP)
        return &n->u.grp->persistency_info;
    if (n && n->node_type == KOVA_NODE_LINK)
        return &n->u.symlink->persistency_info;
    return nullptr;
}

bool record_origin(node* n, const Origin& origin)
{
    persistency* record = creation_record(n);
    if (!record)
        return false;

    if (origin.params) {
        if (!record->params && !(record->params = static_cast<Params>(kova_dmalloc(sizeof no_params))))
            return false;
        memmove(record->params, origin.params, sizeof no_params);

        // The slots past a command's own are as the client left them, which may be unterminated.
        for (int slot = 0; slot < KOVA_MAX_PARAMS; ++slot)
            record->params[slot][KOVA_VALUE_SIZE - 1] = '\0';
    }
    record->context = origin.context;
    record->action = origin.action;
    if (origin.action && record->priority == 0)
        record->priority = persistency_priority++;
    return true;
}

std::optional<Origin> origin_of(node* n)
{
    const persistency* record = creation_record(n);
    if (!record)
        return std::nullopt;
    const Origin origin{record->context.get(), record->action.get(), record->params ? record->params : no_params};
    if (!origin.context || !origin.action)
        return std::nullopt;
    return origin;
}

std::optional<Array<node*>> persistent_nodes(node* start)
{
    Array<node*> found;
    if (!collect_persistent(start, found))
        return std::nullopt;
    std::sort(found.begin(), found.end(),
              [](node* a, node* b) { return creation_record(a)->priority < creation_record(b)->priority; });
    return found;
}
