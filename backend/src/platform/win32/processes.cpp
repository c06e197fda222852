#include "platform/win32/processes.h"

#include <windows.h>

#include <vector>

#include "platform/win32/os_error.h"
#include "platform/windows_command_line.h"
#include "text/utf.h"

namespace morlinex::platform::win32 {

namespace {

std::filesystem::path folder_from(UINT (*query)(LPWSTR, UINT)) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const UINT length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

UINT system_folder(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }
UINT windows_folder(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Win32Processes final : public Processes {
 public:
  IoResult<void> start(std::string_view program, std::span<const std::string> arguments) override {
    auto executable = resolve_program(program);
    if (!executable) return std::unexpected(std::move(executable).error());
    const std::string line = windows_command_line(text::path_to_text_lossy(*executable), arguments);
    std::wstring command_line = widen(line);  // CreateProcessW may write into it
    // The child outlives the call and must hold nothing of ours: a program that kept our
    // standard output open would hold the shell's answer stream open after we exit and
    // could write its own text into it. Naming null standard handles (rather than leaving
    // them out) matters under Wine, which otherwise hands the child our stdin and stdout
    // whatever the inheritance flag says; null rather than INVALID_HANDLE_VALUE, which in
    // the child would be its own process. CREATE_NO_WINDOW keeps a console program such as
    // the command interpreter from flashing a console window over the desktop application;
    // programs with windows of their own ignore it.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(executable->c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started)) {
      return std::unexpected(last_io_error());
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
  }
};

}  // namespace

IoResult<std::filesystem::path> resolve_program(std::string_view program) {
  std::filesystem::path name = widen(program);
  if (name.has_parent_path()) return name;
  if (!name.has_extension()) name += L".exe";
  for (const auto query : {&system_folder, &windows_folder}) {
    const std::filesystem::path folder = folder_from(query);
    if (folder.empty()) continue;
    std::filesystem::path candidate = folder / name;
    if (is_file(candidate)) return candidate;
  }
  return std::unexpected(io_error_from_win32(ERROR_FILE_NOT_FOUND));
}

std::unique_ptr<Processes> make_processes() { return std::make_unique<Win32Processes>(); }

}  // namespace morlinex::platform::win32
