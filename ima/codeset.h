// Conversions between the wide strings of the IMA interface and the UTF-8 texts of the model.
#pragma once

#include "ima.h"

#include <span>

namespace ima {

// Each pads `dest` with zeros. When the source is invalid or does not fit with its terminator, `dest` stays as it was
// and the result is IMA_ERROR_UNEXPECTED_OS_ERROR.
IMA_STATUS Sample_Iscsi_ToWide(std::span<IMA_WCHAR> dest, const char* src);
IMA_STATUS Sample_Iscsi_ToUtf8(std::span<char> dest, const IMA_WCHAR* src);

// Converts at most `nms` bytes in the client's locale, so it is for ASCII only. Cuts what does not fit.
IMA_STATUS Iscsi_Mbsnrtowcs(std::span<IMA_WCHAR> dest, const char* src, size_t nms);

} // namespace ima
