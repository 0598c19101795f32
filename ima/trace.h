// The plug-in's debug trace. It is always on, whatever the library's log level, so no line may hold a secret.
#pragma once

namespace ima {

// Appends the text as it stands. A line that cannot be written is dropped.
[[gnu::format(printf, 1, 2)]] void ppdebug(const char* format, ...);

} // namespace ima
