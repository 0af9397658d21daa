#pragma once
// The application: checks that the platform can carry the program, then runs the main window
// modally and ends when it ends.
#include <string>
#include <vector>

namespace telvane {

class CKestrinApp {
 public:
  CKestrinApp(int& argc, char** argv);

  // 1 when the arguments after the program name are exactly the one text "-Soft".
  static int softModeFromArguments(const std::vector<std::string>& arguments);
  // The network layer the program needs can be used (a datagram socket can be made).
  static bool platformReady();

  // Runs the program; returns the process exit code.
  int run();

  int softMode() const { return softMode_; }

 private:
  int& argc_;
  char** argv_;
  int softMode_ = 0;
};

}  // namespace telvane
