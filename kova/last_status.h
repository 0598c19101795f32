// The last status: the code and message that tell a client why a call failed, or what it should know after a success.
#pragma once

#include "kova/text.h"
#include "kova_api.h"

extern KOVA_status_t kova_last_status_code;
extern char kova_last_status_string[KOVA_MESSAGE_SIZE];

void kova_set_last_status(KOVA_status_t code, const char* message);
void kova_get_last_status(KOVA_status_t* code, char* message);
void reset_last_status();

// Both record the last status. `fail` returns KOVA_STATUS_FAILURE and `succeed_with` KOVA_STATUS_SUCCESS.
[[gnu::format(printf, 2, 3)]] KOVA_status_t fail(KOVA_status_t code, const char* format, ...);
[[gnu::format(printf, 2, 3)]] KOVA_status_t succeed_with(KOVA_status_t code, const char* format, ...);

// What lies beneath every failure of the present call, and that no failure's own message can know, such as a folder of
// the records that the library may not use. Each `fail` of the call ends its message with it; a reset forgets it.
[[gnu::format(printf, 1, 2)]] void note_cause(const char* format, ...);

// Puts the present last status back at the end of the scope, so that a clean-up cannot hide the reason for it.
class KeepLastStatus {
public:
    KeepLastStatus() = default;
    KeepLastStatus(const KeepLastStatus&) = delete;
    ~KeepLastStatus() { kova_set_last_status(code_, message_.c_str()); }

private:
    KOVA_status_t code_ = kova_last_status_code;
    Text<KOVA_MESSAGE_SIZE> message_{kova_last_status_string};
};
