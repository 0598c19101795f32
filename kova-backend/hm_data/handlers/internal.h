// The handler of every property that has only its cached value.
#pragma once

#include "kova/model.h"

property_function handle_internal_property;
