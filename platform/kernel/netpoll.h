// Running a netpoll without its thread, so that a measurement holds no thread switch.
#pragma once

#include "vmk/netpoll.h"

namespace kernel {

// Runs the callback once and hands its packets on. True when it asks to be called again. The netpoll must be disabled.
bool poll_on_this_thread(vmk_NetPoll poll);

} // namespace kernel
