// The upgrade's decision tables: type code to method, worker result to message, Brennic package
// names against firmware versions, and the progress counter that crosses threads.
#include "telvane/upgrade/upgrade_method.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "telvane/upgrade/brennic_package.h"
#include "telvane/upgrade/tcp_upgrade_result.h"
#include "telvane/upgrade/upgrade_progress.h"

namespace telvane {
namespace {

// The text is read like a C decimal conversion: leading blanks and one sign are allowed, the
// digits stop at the first other character, and values beyond int32 are held at its limits. "0x10"
// reads as 0 because reading stops at the "x", and "- 5" is 0 because no digit follows the sign
// directly.
TEST(ParseTypeCode, ReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"300", 300},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"  42", 42},
      {"\t7", 7},
      {"-5", -5},
      {"+250", 250},
      {"- 5", 0},
      {"0x10", 0},
      {"099", 99},
      {"2147483647", 2147483647},
      {"99999999999", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-99999999999", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTypeCode(c.text), c.expected) << '"' << c.text << '"';
}

// Both sides of every range edge are checked. Negatives and 100–199 go to Brennic, 0–99 to plain
// TCP with an open-ended down wait, 200–249 and 700–799 to length-prefixed polling, 250–299 to a
// bounded down wait, and 300–499 to plain TCP with an up wait. 500–699 and 800–899 go to Quillet
// with 0 and 1, and 900 and above are refused.
TEST(ChooseUpgradeMethod, EveryRangeBoundary) {
  using K = UpgradeMethodKind;
  using V = TcpVariant;
  using F = RebootFollowUp;
  const UpgradeMethod brennic{K::Brennic};
  const UpgradeMethod tcp1Down{K::Tcp, V::PlainStream, F::OpenEndedDownWait};
  const UpgradeMethod tcp2Poll{K::Tcp, V::LengthPrefixedPoll, F::HttpProgressPoll};
  const UpgradeMethod tcp3Wait{K::Tcp, V::LengthPrefixedWait, F::BoundedDownWait};
  const UpgradeMethod tcp1Up{K::Tcp, V::PlainStream, F::UpWait};
  const UpgradeMethod quillet0{K::Quillet, V::PlainStream, F::None, 0};
  const UpgradeMethod quillet1{K::Quillet, V::PlainStream, F::None, 1};
  const UpgradeMethod refused{K::Refused};
  struct Case {
    int32_t type;
    UpgradeMethod expected;
  };
  const Case cases[] = {
      {std::numeric_limits<int32_t>::min(), brennic},
      {-5, brennic},
      {-1, brennic},
      {0, tcp1Down},
      {99, tcp1Down},
      {100, brennic},
      {199, brennic},
      {200, tcp2Poll},
      {249, tcp2Poll},
      {250, tcp3Wait},
      {299, tcp3Wait},
      {300, tcp1Up},
      {499, tcp1Up},
      {500, quillet0},
      {699, quillet0},
      {700, tcp2Poll},
      {799, tcp2Poll},
      {800, quillet1},
      {899, quillet1},
      {900, refused},
      {901, refused},
      {std::numeric_limits<int32_t>::max(), refused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseUpgradeMethod(c.type), c.expected) << c.type;
    // isQuilletTypeCode must agree with the table for every code, so the two cannot drift apart.
    EXPECT_EQ(isQuilletTypeCode(c.type), c.expected.kind == K::Quillet) << c.type;
  }
}

TEST(TcpUpgradeResult, EveryFailureCodeEndsWithUploadFailed) {
  using namespace tcp_upgrade_result;
  // Success has no message to show.
  EXPECT_EQ(tcpUpgradeResultMessage(kSuccess), "");
  struct Case {
    int code;
    const char* meaning;
  };
  const Case cases[] = {
      {kFileUnreadable, "the package file cannot be opened for reading"},
      {kFileEmpty, "the package file is empty"},
      {kAddressUnresolved, "the device address cannot be resolved"},
      {kSocketSetupFailed, "the socket cannot be created or its timeouts cannot be set"},
      {kConnectTimedOut, "the connection is not established within the connect timeout"},
      {kNoCommandReply, "the device sent no reply to the command"},
      {kChunkSendIncomplete, "a package chunk was not sent completely"},
      {kCommandSendIncomplete, "the command was not sent completely"},
      {kFinalReplyWithoutCode, "the final reply is missing or carries no result code"},
      {kWorkerNotStarted, "the upload thread could not be started"},
      {7, "the device reported a failure"},  // a device's own result code
  };
  // Pins the first nine constants, in table order, to their numbers; kWorkerNotStarted and the
  // device code 7 are not pinned.
  const int numbers[] = {102, 103, 201, 202, 203, 204, 205, 206, 400};
  for (size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(cases[i].code, numbers[i]);
  for (const Case& c : cases) {
    // Whatever the cause, the user sees one text, and only the meaning tells the causes apart.
    EXPECT_EQ(tcpUpgradeResultMessage(c.code), "Upload file failed!") << c.code;
    EXPECT_EQ(tcpUpgradeResultMeaning(c.code), c.meaning) << c.code;
  }
}

// The name after the last directory separator of either kind loses only its last extension; a name
// that starts with a dot is all extension and gives "".
TEST(PackageBaseName, DirectoriesAndLastExtension) {
  struct Case {
    const char* path;
    const char* base;
  };
  const Case cases[] = {
      {"C:\\fw\\IPC_V2_x.package", "IPC_V2_x"},
      {"/home/u/fw/IPC_V2.tar.gz", "IPC_V2.tar"},
      {"C:\\a.b\\IPC", "IPC"},  // the dot belongs to a directory
      {"/a.b/IPC", "IPC"},
      {"C:\\x/y\\z.bin", "z"},  // the last backslash wins over a later slash
      {"IPC_V2", "IPC_V2"},
      {".hidden", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(packageBaseName(c.path), c.base) << c.path;
}

// The name's first and second "_"-separated parts are compared with the firmware text,
// case-sensitively: the first with what follows "+", the second with the version before it. A name
// without "_" fits any firmware, and an empty part fits by itself.
TEST(BrennicPackageFits, NameAgainstFirmwareVersion) {
  struct Case {
    const char* path;
    const char* firmware;
    bool fits;
  };
  const Case cases[] = {
      {"/fw/HX3_V2.1_build.bin", "V2.1.7+HX3000", true},
      {"/fw/V2.1_HX3_build.bin", "V2.1.7+HX3000", false},  // the two parts swapped
      {"/fw/firmware.bin", "V2.1.7+HX3000", true},         // no "_": always fits
      {"/fw/firmware.bin", "", true},
      {"/fw/HX3_build.bin", "V2.1.7+HX3000", true},  // no second "_": the second part is empty
      {"/fw/HX4_build.bin", "V2.1.7+HX3000", false},
      {"/fw/V_V2.1.0.0_x.bin", "V2", false},  // second part longer than the whole version
      {"/fw/HX3_V2.2_x.bin", "V2.1.7+HX3000", false},
      {"/fw/V2_V2_x.bin", "V2.1.7", true},  // no "+": the tail is the whole version
      {"/fw/_V2_x.bin", "V2.1+HX", true},   // empty first part
      {"C:\\fw\\HX3_V2_x.bin", "V2+HX3", true},
      {"C:\\fw\\hx3_V2_x.bin", "V2+HX3", false},  // case matters
      {"/fw/相机_V2_x.bin", "V2.0+相机A", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(brennicPackageFits(c.path, c.firmware), c.fits) << c.path << " / " << c.firmware;
}

// Every store bumps the version, even with an unchanged value, so a reader comparing versions sees
// each update; positions are kept as given, negatives included.
TEST(UpgradeProgress, EachStoreIsANewVersionCarryingPositionAndPhase) {
  CUpgradeProgress progress;
  progress.reset();
  const auto start = progress.sample();
  EXPECT_EQ(start.position, 0);
  EXPECT_EQ(start.phase, UpgradePhase::None);
  progress.store(50, UpgradePhase::Upload);
  const auto a = progress.sample();
  progress.store(50, UpgradePhase::Upload);
  const auto b = progress.sample();
  EXPECT_EQ(a.position, 50);
  EXPECT_EQ(a.phase, UpgradePhase::Upload);
  EXPECT_NE(a.version, start.version);
  EXPECT_NE(a.version, b.version) << "the same value stored again is still an update";
  progress.store(-10, UpgradePhase::Flashing);
  EXPECT_EQ(progress.position(), -10);
  EXPECT_EQ(progress.sample().phase, UpgradePhase::Flashing);
}

// Position and phase are stored and sampled as one unit. Each writer always pairs 25 with Upload
// or 75 with Reboot, so any other pairing in a sample would be a torn read.
TEST(UpgradeProgress, ConcurrentWritersNeverTearPositionFromPhase) {
  CUpgradeProgress progress;
  std::atomic<bool> stop{false};
  // Each writer pairs its own phase with its own position; a reader must never see them mixed.
  std::thread upload([&] {
    while (!stop) progress.store(25, UpgradePhase::Upload);
  });
  std::thread reboot([&] {
    while (!stop) progress.store(75, UpgradePhase::Reboot);
  });
  for (int i = 0; i < 200000; ++i) {
    const auto s = progress.sample();
    if (s.phase == UpgradePhase::Upload) {
      ASSERT_EQ(s.position, 25);
    }
    if (s.phase == UpgradePhase::Reboot) {
      ASSERT_EQ(s.position, 75);
    }
  }
  // stop is atomic, so both writers see it and end their loops before the joins.
  stop = true;
  upload.join();
  reboot.join();
}

// The idle look sits at 99, one short of the complete look's 100; the active look carries the
// given position and phase.
TEST(ProgressView, LooksOfTheBar) {
  EXPECT_EQ(ProgressView::idle().look, ProgressLook::Idle);
  EXPECT_EQ(ProgressView::idle().position, 99);
  EXPECT_EQ(ProgressView::complete().look, ProgressLook::Complete);
  EXPECT_EQ(ProgressView::complete().position, 100);
  EXPECT_EQ(ProgressView::active(45, UpgradePhase::Upload),
            (ProgressView{ProgressLook::Active, 45, UpgradePhase::Upload}));
}

}  // namespace
}  // namespace telvane
