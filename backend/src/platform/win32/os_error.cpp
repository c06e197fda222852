/*
 * Turns Win32 error numbers into text and IoError values, and converts between UTF-8 and the
 * UTF-16 wide strings the APIs take. system_text asks FormatMessageW for the system's wording.
 * system_message and io_error_from_win32 build on it, and last_io_error applies them to
 * GetLastError.
 */
#include "platform/win32/os_error.h"

#include <cwctype>

#include "text/utf.h"

namespace morlinex::platform::win32 {

std::string system_text(DWORD error) {
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text, which is freed with LocalFree below.
  // IGNORE_INSERTS leaves %1-style placeholders as they are, since no arguments are supplied.
  // Language 0 lets the system pick the language.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  return narrow(text);
}

std::string system_message(DWORD error) {
  std::string text = system_text(error);
  return text.empty() ? "Unknown error" : text;
}

IoError io_error_from_win32(DWORD error) {
  IoError e;
  e.kind = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? IoError::Kind::NotFound
                                                                              : IoError::Kind::Other;
  e.description = system_message(error) + " (os error " + std::to_string(error) + ")";
  return e;
}

IoError last_io_error() { return io_error_from_win32(GetLastError()); }

std::wstring widen(std::string_view utf8) {
  const std::u16string units = text::utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view wide) {
  return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace morlinex::platform::win32
