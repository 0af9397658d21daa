/*
 * Reads the test bed's settings from environment variables. An unset variable reads as an empty
 * string, which atoi turns into 0. inSide builds an nsenter command that joins the network
 * namespace of the side's process before running argv.
 */
#include "tests/support/testbed_env.h"

#include <cstdlib>

namespace testsupport {

namespace {
std::string env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}
}  // namespace

bool insideTestbed() { return env("TESTBED_ISOLATED") == "1"; }
int testbedSides() { return std::atoi(env("TESTBED_SIDES").c_str()); }
int sidePid(int side) { return std::atoi(env("TESTBED_SIDE" + std::to_string(side) + "_PID").c_str()); }
std::string hostAddress(int side) { return env("TESTBED_HOST" + std::to_string(side) + "_ADDR"); }
std::string sidePrefix(int side) { return env("TESTBED_SIDE" + std::to_string(side) + "_PREFIX"); }

std::string binDir() {
  std::string d = env("TELVANE_BIN");
  // Adds the slash so callers can append a program name directly. An unset TELVANE_BIN stays empty
  // and does not become "/".
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

std::string sourceDir() { return env("TELVANE_SOURCE"); }

std::vector<std::string> inSide(int side, std::vector<std::string> argv) {
  std::vector<std::string> full = {"nsenter", "-t", std::to_string(sidePid(side)), "-n", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

}  // namespace testsupport
