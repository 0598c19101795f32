// The firmware's events in words.
#pragma once

#include "kova/text.h"
#include "wire/logs.h"

Value event_description(const EVENT_LOG& entry);
