// Lists of values separated by commas, held in a value buffer of KOVA_VALUE_SIZE bytes.
#pragma once

#include "kova_api.h"

#include <string_view>

enum class Match { exact, caseless };

// The position of the first equal entry, counted from 0, or -1.
int kova_internal_list_search(std::string_view list, std::string_view entry, Match match);

// Fails when the entry is present already or would not fit.
KOVA_status_t kova_internal_list_add(char* list, std::string_view entry);

// Removes the first equal entry, and fails when there is none.
KOVA_status_t kova_internal_list_del(char* list, std::string_view entry);
