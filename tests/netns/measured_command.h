#pragma once
// Runs a program to its end as the user would, and measures it: exit code, standard output,
// wall time and the peak resident memory of that process (from the kernel's accounting of the
// reaped child, so a spike between two samples is not missed). A program that outlives its
// limit is killed and reported as such.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A peak-memory bound for a program of this build: AddressSanitizer's shadow memory and its
// quarantine of freed blocks (256 MiB by default) come on top of what the program itself keeps.
constexpr long rssBoundKb(long plainKb) {
#if defined(__SANITIZE_ADDRESS__)
  return 4 * plainKb + 256 * 1024;
#else
  return plainKb;
#endif
}

struct MeasuredRun {
  int exitCode = -1;  // -1 when killed at the limit or ended by a signal
  bool killedAtLimit = false;
  std::string out;
  double seconds = 0;
  long peakRssKb = 0;
};

inline MeasuredRun runMeasured(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  MeasuredRun r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  int status = 0;
  rusage usage{};
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    ::poll(&p, 1, 50);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<size_t>(n));
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (Clock::now() - start > limit && !r.killedAtLimit) {
      r.killedAtLimit = true;
      ::kill(pid, SIGKILL);
    }
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peakRssKb = usage.ru_maxrss;
  if (!r.killedAtLimit && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

}  // namespace testsupport
