#include <windows.h>

#include <string>

#include "platform/exe_paths.h"

namespace platform {

std::string exePath() {
  // The path may be longer than MAX_PATH; grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  // Our paths are UTF-8 texts, as everywhere else in the core.
  int size =
      ::WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(buffer.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string path(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(buffer.size()), path.data(), size, nullptr,
                        nullptr);
  return path;
}

std::string exeDirectory() {
  std::string path = exePath();
  size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".\\";
  return path.substr(0, separator + 1);
}

}  // namespace platform
