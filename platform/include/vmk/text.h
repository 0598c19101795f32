// Names, formatting and the reading of numbers. The kernel has no C library but the memory and string primitives.
#pragma once

#include "vmk/types.h"

#include <stdarg.h>

VMK_API const char* vmk_StatusToString(vmk_Status status);

// Both fill the whole name. A text that does not fit is cut, and gives VMK_LIMIT_EXCEEDED.
VMK_API vmk_Status vmk_NameInitialize(vmk_Name* name, const char* text);
VMK_API vmk_Status vmk_NameFormat(vmk_Name* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Write at most `size` bytes, the NUL included, and give VMK_LIMIT_EXCEEDED when the text was cut. `length`, which
// may be null, receives the number of characters written.
VMK_API vmk_Status vmk_StringFormat(char* buffer, size_t size, size_t* length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
VMK_API vmk_Status vmk_StringVFormat(char* buffer, size_t size, size_t* length, const char* format, va_list arguments)
    __attribute__((format(printf, 4, 0)));

// As strtol.
VMK_API long vmk_Strtol(const char* text, char** end, int base);
