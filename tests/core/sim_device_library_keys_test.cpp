// The fleet-file keys that switch the device-library services on and script their outcomes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/fleet_loader.h"

namespace {

// Loads a one-device fleet; returns false with the loader's error.
bool load(const std::string& deviceKeys, sim::Fleet& fleet, std::string& error) {
  // mkstemp creates a uniquely named file from the Xs. Only its name is used afterwards.
  char path[] = "/tmp/telvane-keys-fleet-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd >= 0) ::close(fd);
  std::ofstream(path) << R"({"devices": [{"ip": "10.9.0.1")" << (deviceKeys.empty() ? "" : ", ") << deviceKeys << "}]}";
  bool ok = sim::loadFleetFile(path, fleet, error);
  ::unlink(path);
  return ok;
}

TEST(SimDeviceLibraryKeys, DefaultsLeaveBothServicesOff) {
  sim::Fleet fleet;
  std::string error;
  ASSERT_TRUE(load("", fleet, error)) << error;
  const sim::SimDevice& d = fleet.devices.at(0);
  EXPECT_FALSE(d.quillet);
  EXPECT_FALSE(d.brennic);
  // Both services keep default ports even while they are off: 7100 and 4000.
  EXPECT_EQ(d.quilletPort, 7100u);
  EXPECT_EQ(d.brennicPort, 4000u);
}

TEST(SimDeviceLibraryKeys, KeysScriptTheDevice) {
  sim::Fleet fleet;
  std::string error;
  // The words map onto flags. A quillet_login of refuse sets quilletRefuseLogin, and a result of
  // fail sets each service's Fails flag.
  ASSERT_TRUE(load(R"("quillet": true, "quillet_port": 7300, "quillet_user": "op", "quillet_password": "pw",
      "quillet_login": "refuse", "quillet_progress": "5,40,100", "quillet_step_ms": 10, "quillet_result": "fail",
      "quillet_stop_after": 1000, "brennic": true, "brennic_port": 4100, "brennic_user": "b",
      "brennic_password": "c", "brennic_result": "fail", "brennic_stop_after": 2000)",
                   fleet, error))
      << error;
  const sim::SimDevice& d = fleet.devices.at(0);
  EXPECT_TRUE(d.quillet);
  EXPECT_EQ(d.quilletPort, 7300u);
  EXPECT_EQ(d.quilletUser, "op");
  EXPECT_EQ(d.quilletPassword, "pw");
  EXPECT_TRUE(d.quilletRefuseLogin);
  // The comma-separated text 5,40,100 becomes the list {5, 40, 100}.
  EXPECT_EQ(d.quilletProgress, (std::vector<int>{5, 40, 100}));
  EXPECT_EQ(d.quilletStepMs, 10);
  EXPECT_TRUE(d.quilletUpgradeFails);
  EXPECT_EQ(d.quilletStopAfter, 1000u);
  EXPECT_TRUE(d.brennic);
  EXPECT_EQ(d.brennicPort, 4100u);
  EXPECT_EQ(d.brennicUser, "b");
  EXPECT_EQ(d.brennicPassword, "c");
  EXPECT_TRUE(d.brennicUpdateFails);
  EXPECT_EQ(d.brennicStopAfter, 2000u);

  sim::Fleet arrays;
  // The same progress list may instead be given as a JSON array.
  ASSERT_TRUE(load(R"("quillet_progress": [0, 100])", arrays, error)) << error;
  EXPECT_EQ(arrays.devices.at(0).quilletProgress, (std::vector<int>{0, 100}));
}

TEST(SimDeviceLibraryKeys, BadValuesAreRefusedWithAReason) {
  // Each case has one bad value: an unknown word for a login or result, a port of 0 or above
  // 65535, or a progress list with a part that is not a number.
  const char* cases[] = {
      R"("quillet_login": "maybe")", R"("quillet_result": "done")", R"("brennic_result": "refuse")",
      R"("quillet_port": 0)",        R"("brennic_port": 70000)",    R"("quillet_progress": "5,x")",
  };
  for (const char* keys : cases) {
    SCOPED_TRACE(keys);
    sim::Fleet fleet;
    std::string error;
    EXPECT_FALSE(load(keys, fleet, error));
    // Every refusal must come with a reason, not just false.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
