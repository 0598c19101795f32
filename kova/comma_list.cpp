// Searching and editing lists of values.
#include "kova/comma_list.h"

#include "kova/text.h"

int kova_internal_list_search(std::string_view list, std::string_view entry, Match match)
{
    int position = 0;
    for (std::string_view candidate : split(list, ',')) {
        if (match == Match::caseless ? equal_caseless(candidate, entry) : candidate == entry)
            return position;
        ++position;
    }
    return -1;
}

KOVA_status_t kova_internal_list_add(char* list, std::string_view entry)
{
    if (kova_internal_list_search(list, entry, Match::exact) >= 0)
        return KOVA_STATUS_FAILURE;
    Value longer(list);
    if (!(longer.empty() || longer.append(",")) || !longer.append(entry))
        return KOVA_STATUS_FAILURE;
    copy_value(list, longer);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t kova_internal_list_del(char* list, std::string_view entry)
{
    const int unwanted = kova_internal_list_search(list, entry, Match::exact);
    if (unwanted < 0)
        return KOVA_STATUS_FAILURE;
    Value kept;
    int position = 0;
    for (std::string_view candidate : split(list, ',')) {
        if (position++ != unwanted) {
            kept.append(",");
            kept.append(candidate);
        }
    }
    copy_value(list, slice(kept, 1));
    return KOVA_STATUS_SUCCESS;
}
