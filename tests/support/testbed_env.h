#pragma once
// What the network-namespace test bed (tests/netns/testbed) tells the command it runs.
#include <string>
#include <vector>

namespace testsupport {

bool insideTestbed();
int testbedSides();
int sidePid(int side);              // the process holding side `side` (1-based)
std::string hostAddress(int side);  // "10.<side>.0.1"
std::string sidePrefix(int side);   // "10.<side>"

// Directory of the built programs (TELVANE_BIN, set by ctest), with a trailing slash.
std::string binDir();
std::string sourceDir();

// Prefixes an argument vector so that it runs inside side `side`.
std::vector<std::string> inSide(int side, std::vector<std::string> argv);

}  // namespace testsupport
