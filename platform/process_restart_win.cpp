// clang-format off
#include <windows.h>
// clang-format on
#include <shellapi.h>

#include <mutex>

#include "platform/exe_paths.h"
#include "platform/process_restart.h"

namespace platform {

namespace {
std::mutex g_hookLock;
RestartHook g_hook;

// Returning a copy lets the hook run outside the lock, so a hook that calls setRestartHook does
// not deadlock.
RestartHook currentHook() {
  std::lock_guard guard(g_hookLock);
  return g_hook;
}

// The first call measures the UTF-16 length and the second fills the string; empty or
// unconvertible input gives an empty string.
std::wstring toWide(const std::string& utf8) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Length -1 makes the count include the terminating NUL, so n <= 1 means an empty result and n - 1
// characters are kept.
std::string toUtf8(const wchar_t* wide) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Quotes one argument so that the C runtime of the new process splits it back unchanged
// (backslashes double only before a quote).
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // An argument with no blank, tab, newline, vertical tab or quote goes in bare; an empty argument
  // still gets quotes, so it is not lost.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes before a quote is doubled and one more backslash escapes the quote, so
    // a\"b becomes "a\\\"b"; backslashes elsewhere stay as they are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}
}  // namespace

std::vector<std::string> ownCommandLine() {
  std::vector<std::string> argv;
  int count = 0;
  // The system splits its own command line; each argument is converted to UTF-8, and the array is
  // released with LocalFree.
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!list) return argv;
  for (int i = 0; i < count; ++i) argv.push_back(toUtf8(list[i]));
  ::LocalFree(list);
  return argv;
}

void setRestartHook(RestartHook hook) {
  std::lock_guard guard(g_hookLock);
  g_hook = std::move(hook);
}

bool startNewCopy(RestartKind kind) {
  const std::string executable = exePath();
  std::vector<std::string> argv = ownCommandLine();
  if (argv.empty()) argv.push_back(executable);
  if (kind == RestartKind::WithoutArguments) argv.resize(1);
  if (RestartHook hook = currentHook()) return hook(kind, executable, argv);
  if (executable.empty()) return false;

  // argv[0] goes into the command line too, while the application name passed on its own decides
  // which file runs.
  std::wstring line;
  for (const std::string& a : argv) appendQuoted(line, toWide(a));
  std::wstring application = toWide(executable);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handle is inherited (sockets, files), and the copy gets a process group of its own so that
  // it outlives this process and its console's Ctrl+C.
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace platform
