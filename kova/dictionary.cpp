// Tags and their slots.
#include "kova/dictionary.h"

#include "kova/bit_array.h"
#include "kova/memory.h"

#include <algorithm>
#include <cstdio>

constexpr int slots_per_page = 1024;

struct DictionaryPage {
    node* slots[slots_per_page];
    uint8_t bit_field[bitfield_bytes(slots_per_page)];
};

namespace {

constexpr int max_slots_before_growing = 239'343'095;

// Outlives every hierarchy, so that no node is ever taken for an earlier one.
uint64_t last_serial;

DictionaryPage& page_of(const hierarchy* h, node_tag_t tag)
{
    return *h->node_dict[tag / slots_per_page];
}

// max_nodes when every slot is taken.
node_tag_t lowest_free_tag(const hierarchy* h)
{
    for (node_tag_t start = h->search_start; start < h->max_nodes;) {
        const node_tag_t page_start = start - start % slots_per_page;
        const int slot = get_first_zero(page_of(h, start).bit_field, slots_per_page, start - page_start);
        if (slot >= 0)
            return page_start + slot;
        start = page_start + slots_per_page;
    }
    return h->max_nodes;
}

} // namespace

bool reinit_hm(hierarchy* h)
{
    const int pages = h->max_nodes / slots_per_page;
    auto page = Owned<DictionaryPage>::make();
    if (!page)
        return false;
    auto** table = static_cast<DictionaryPage**>(kova_dcalloc(pages + 1, sizeof(DictionaryPage*)));
    if (!table)
        return false;

    std::copy_n(h->node_dict, pages, table);
    table[pages] = page.release();
    kova_dfree(std::exchange(h->node_dict, table));
    h->max_nodes += slots_per_page;
    return true;
}

void free_dictionary(hierarchy* h)
{
    for (int page = 0; page < h->max_nodes / slots_per_page; ++page)
        kova_dfree(h->node_dict[page]);
    kova_dfree(std::exchange(h->node_dict, nullptr));
    h->max_nodes = 0;
    h->search_start = 0;
}

bool assign_tag(hierarchy* h, node* n)
{
    const node_tag_t tag = lowest_free_tag(h);
    if (tag == h->max_nodes) {
        if (h->max_nodes > max_slots_before_growing) {
            puts("Hierarchy FULL!");
            return false;
        }
        if (!reinit_hm(h))
            return false;
    }
    if (tag > h->max_node_limit)
        printf("BUG %d\n", tag);

    DictionaryPage& page = page_of(h, tag);
    page.slots[tag % slots_per_page] = n;
    set_bit(page.bit_field, slots_per_page, tag % slots_per_page);
    h->search_start = tag + 1;
    n->node_tag = tag;
    n->serial = ++last_serial;
    return true;
}

void release_tag(hierarchy* h, const node* n)
{
    DictionaryPage& page = page_of(h, n->node_tag);
    page.slots[n->node_tag % slots_per_page] = nullptr;
    clear_bit(page.bit_field, slots_per_page, n->node_tag % slots_per_page);
    h->search_start = std::min(h->search_start, n->node_tag);
}

node* node_of_tag(const hierarchy* h, node_tag_t tag)
{
    return h && tag >= 0 && tag < h->max_nodes ? page_of(h, tag).slots[tag % slots_per_page] : nullptr;
}
