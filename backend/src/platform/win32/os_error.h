#pragma once
// Win32 error numbers in the system's words, and the UTF-16 strings the APIs take.

#include <windows.h>

#include <string>
#include <string_view>

#include "error/error.h"

namespace morlinex::platform::win32 {

/// FormatMessageW's text for an error number or HRESULT, trailing white space removed;
/// empty when the system has none.
std::string system_text(DWORD error);
/// The same, "Unknown error" when the system has no text.
std::string system_message(DWORD error);
/// "<system text> (os error N)"; errors 2 and 3 are "not found".
IoError io_error_from_win32(DWORD error);
IoError last_io_error();

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace morlinex::platform::win32
