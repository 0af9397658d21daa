#pragma once
// The few POSIX calls the core tests use, on Windows, with the meaning the tests rely on.
#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// The pattern's trailing "XXXXXX" replaced by a name that did not exist, and that directory made.
inline char* mkdtemp(char* pattern) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char candidate[4096];
    std::strncpy(candidate, pattern, sizeof candidate - 1);
    candidate[sizeof candidate - 1] = '\0';
    if (_mktemp_s(candidate, std::strlen(candidate) + 1) != 0) return nullptr;
    if (_mkdir(candidate) == 0) {
      std::strcpy(pattern, candidate);
      return pattern;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
#endif
