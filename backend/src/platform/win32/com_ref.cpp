/*
 * Turns a failed COM call into text: the description from the error object left on this thread,
 * and the HRESULT as fixed-width hexadecimal.
 */
#include "platform/win32/com_ref.h"

#include <oleauto.h>

#include <cstdio>
#include <cwctype>

#include "platform/win32/os_error.h"

namespace morlinex::platform::win32 {

std::string error_object_text() {
  ComRef<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return "";
  BSTR description = nullptr;
  std::wstring text;
  if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
    text.assign(description, SysStringLen(description));
  }
  SysFreeString(description);
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  return narrow(text);
}

std::string hresult_hex(HRESULT hr) {
  char digits[16];
  // Going through DWORD keeps a negative HRESULT such as 0x8889000A as its unsigned bit pattern;
  // the ten characters plus terminator fit in 16 bytes.
  std::snprintf(digits, sizeof digits, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(hr)));
  return digits;
}

}  // namespace morlinex::platform::win32
