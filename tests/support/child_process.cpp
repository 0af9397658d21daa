/*
 * Starts a command as a child process in its own process group, optionally with its stdout
 * captured through a pipe. running() polls waitpid without blocking and keeps the exit status once
 * the child is reaped. wait and readSome drain the pipe into output_, which readAll returns and
 * waitForOutput searches. End of file on the pipe closes it. The destructor terminates the child
 * and closes the pipe.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace testsupport {

ChildProcess::ChildProcess(std::vector<std::string> argv, bool captureStdout) {
  int pipeFds[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of the executed program. The copy made by dup2 onto fd 1
  // does not carry that flag, so it survives exec.
  if (captureStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Its own process group lets terminate signal the child and all its descendants with
    // kill(-pid).
    if (captureStdout) ::dup2(pipeFds[1], 1);
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    // Exit code 127 means exec failed. _exit skips the forked copy's atexit handlers and static
    // destructors.
    _exit(127);
  }
  // The parent closes the write end, so read sees end of file once the child and its descendants
  // close stdout.
  if (captureStdout) {
    ::close(pipeFds[1]);
    stdoutFd_ = pipeFds[0];
  }
}

ChildProcess::~ChildProcess() {
  terminate();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

// Returns the exit code, or -1 on timeout or death by signal. It reads the pipe in 10 ms polls
// while waiting.
int ChildProcess::wait(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() > end) return -1;
    if (stdoutFd_ >= 0)
      readSome(10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return -1;
}

// Sends SIGTERM to the group and to the child, waits 3 seconds, then sends SIGKILL and blocks
// until the child is reaped.
void ChildProcess::terminate() {
  if (!running()) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  if (wait(3000) == -1 && running()) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }
}

// Returns false on timeout, end of file or a read error. The last two close the pipe, which ends
// readAll and waitForOutput.
bool ChildProcess::readSome(int timeoutMs) {
  if (stdoutFd_ < 0) return false;
  pollfd p{stdoutFd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
  if (n <= 0) {
    ::close(stdoutFd_);
    stdoutFd_ = -1;
    return false;
  }
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

std::string ChildProcess::readAll(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (stdoutFd_ >= 0 && std::chrono::steady_clock::now() < end) readSome(20);
  return output_;
}

bool ChildProcess::waitForOutput(const std::string& text, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (output_.find(text) == std::string::npos) {
    // The loop stops at the deadline or when the pipe has closed, then gives a last check of the
    // text gathered so far.
    if (std::chrono::steady_clock::now() > end || stdoutFd_ < 0) return output_.find(text) != std::string::npos;
    readSome(20);
  }
  return true;
}

// If the timeout passes, the exit code is -1 and the child keeps running until the destructor
// terminates it. Up to one more second is spent draining its output.
CommandResult runCommand(const std::vector<std::string>& argv, int timeoutMs) {
  ChildProcess child(argv, true);
  CommandResult result;
  result.exitCode = child.wait(timeoutMs);
  result.out = child.readAll(1000);
  return result;
}

}  // namespace testsupport
