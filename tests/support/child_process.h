#pragma once
// A child process for tests: started with an argument vector, killed and reaped when the object
// goes away, so a failing test never leaves a simulator running.
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, bool captureStdout = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  bool running();
  // Waits up to timeoutMs for the exit; returns the exit code, or -1 if still running/killed.
  int wait(int timeoutMs);
  void terminate();
  // Reads stdout until the child closes it or timeoutMs passes (captureStdout only).
  std::string readAll(int timeoutMs);
  // Reads stdout until a line containing `text` has appeared (captureStdout only).
  bool waitForOutput(const std::string& text, int timeoutMs);
  const std::string& output() const { return output_; }

 private:
  int pid_ = -1;
  int stdoutFd_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string output_;
  bool readSome(int timeoutMs);
};

// Runs a command to completion and returns its exit code and standard output.
struct CommandResult {
  int exitCode = -1;
  std::string out;
};
CommandResult runCommand(const std::vector<std::string>& argv, int timeoutMs = 60000);

}  // namespace testsupport
