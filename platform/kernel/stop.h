// The end of a run in which a driver or a device has broken the platform's rules.
#pragma once

namespace kernel {

// Prints "kernel stopped: " and the message on standard error, and aborts.
[[noreturn]] void stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kernel
