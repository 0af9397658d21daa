// The settings file ("Account.ini") as the program reads and rewrites it: any bytes in the file,
// the search mode read from it, and a write of the mode that must read back and leave the file
// readable.
//
// Input: the file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/fuzz_common.h"
#include "platform/ini_file.h"

namespace {

std::string path;

void writeFile(const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path = std::string(dir) + "/telvane-ini-fuzz-" + std::to_string(::getpid()) + ".ini";
  std::atexit([] { std::remove(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeFile(data, size);
  (void)platform::readProfileInt(path, "SEARCHTYPE", "TYPE", 0);
  (void)platform::readProfileString(path, "SEARCHTYPE", "TYPE", "");
  (void)platform::readProfileString(path, "ListCtrls", "Widths", "");

  // Changing the mode writes the key; the value must read back whatever the file held before,
  // and a second write must find the key the first one left.
  if (!platform::writeProfileString(path, "SEARCHTYPE", "TYPE", "1")) fuzzcommon::fail("write failed");
  if (platform::readProfileInt(path, "SEARCHTYPE", "TYPE", -7) != 1) fuzzcommon::fail("written value not read back");
  if (!platform::writeProfileString(path, "searchtype", "type", "0")) fuzzcommon::fail("second write failed");
  if (platform::readProfileInt(path, "SEARCHTYPE", "TYPE", -7) != 0) fuzzcommon::fail("rewritten value not read back");
  return 0;
}
