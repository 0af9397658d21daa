/*
 * Restarts the running program on POSIX by spawning the executable from exePath with the arguments
 * read from /proc/self/cmdline. If a hook has been set through setRestartHook, that hook gets the
 * same executable and argument vector instead. The hook is guarded by a mutex and copied out
 * before it runs, so it runs with the lock released.
 */
#include "platform/process_restart.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/exe_paths.h"

extern char** environ;

namespace platform {

namespace {
std::mutex g_hookLock;
RestartHook g_hook;

RestartHook currentHook() {
  std::lock_guard guard(g_hookLock);
  // Returning a copy lets the hook run outside the lock, so a hook that calls setRestartHook
  // itself does not deadlock.
  return g_hook;
}
}  // namespace

std::vector<std::string> ownCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  size_t start = 0;
  // Arguments are separated by NUL bytes, so "a\0b\0" gives {"a", "b"}; an unreadable file gives
  // an empty vector.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    argv.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

void setRestartHook(RestartHook hook) {
  std::lock_guard guard(g_hookLock);
  g_hook = std::move(hook);
}

bool startNewCopy(RestartKind kind) {
  const std::string executable = exePath();
  std::vector<std::string> argv = ownCommandLine();
  // Without a readable command line, the executable path becomes argv[0].
  if (argv.empty()) argv.push_back(executable);
  if (kind == RestartKind::WithoutArguments) argv.resize(1);
  if (RestartHook hook = currentHook()) return hook(kind, executable, argv);
  if (executable.empty()) return false;

  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // Descriptors of this process (sockets, the display connection) must not live on in the copy.
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  // The scan below covers at most descriptors 3 to 4095, also when the limit is unknown.
  if (maxFd < 0 || maxFd > 4096) maxFd = 4096;
  // Only descriptors that are open now, where F_GETFD succeeds, get a close action.
  for (int fd = 3; fd < maxFd; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) posix_spawn_file_actions_addclose(&actions, fd);
  // Its own session: the copy outlives this process and its terminal's signals.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, executable.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Only the spawn result counts; the new process is not waited for.
  return rc == 0;
}

}  // namespace platform
