// The device-library adapters: what their C callbacks post for each event code (and the progress
// value Quillet's stores first), and the login records they hand the libraries.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "telvane/libraries/pellora_library.h"
#include "telvane/libraries/quillet_library.h"

using namespace telvane;

namespace {

// A target that keeps what it is given, from any thread.
class Inbox : public IMessageTarget {
 public:
  bool post(Message message) override {
    std::lock_guard guard(lock_);
    messages.push_back(std::move(message));
    return true;
  }
  std::mutex lock_;
  std::vector<Message> messages;
};

struct Row {
  int32_t code;
  bool posted;
  uint32_t id;
};

}  // namespace

TEST(LibraryCallbacks, PelloraLoginEventsBecomeLoginResults) {
  const Row rows[] = {
      {0x600, true, WM_APP_LOGIN_OK},
      {0x601, true, WM_APP_LOGIN_FAILED},
      {2, false, 0},
      {0x500, false, 0},
      {0, false, 0},
      {0x602, false, 0},
  };
  for (const Row& r : rows) {
    Inbox inbox;
    CallbackSlot slot{&inbox, nullptr};
    CPelloraLibrary::loginCallback(5, r.code, 0, &slot);
    ASSERT_EQ(inbox.messages.size(), r.posted ? 1u : 0u) << r.code;
    if (!r.posted) continue;
    EXPECT_EQ(inbox.messages[0].id, r.id);
    EXPECT_NE(inbox.messages[0].get<std::monostate>(), nullptr) << "a login result carries nothing";
  }
  // A callback without a slot (a record not filled by us) is ignored rather than followed.
  CPelloraLibrary::loginCallback(5, 0x600, 0, nullptr);
}

TEST(LibraryCallbacks, QuilletEventsBecomeMessagesAndProgressIsStoredBeforeItsMessage) {
  struct QuilletRow {
    int32_t code;
    bool posted;
    uint32_t id;
    int32_t percent;  // what the parameter points to (progress only)
  };
  const QuilletRow rows[] = {
      {0x600, true, WM_APP_LOGIN_OK, 0},
      {0x601, true, WM_APP_LOGIN_FAILED, 0},
      {2, true, WM_APP_DISCONNECTED, 0},
      {0x500, true, WM_APP_UPGRADE_STATE0, 45},
      {0x501, true, WM_APP_UPGRADE_STATE1, 0},
      {0x502, true, WM_APP_UPGRADE_STATE2, 0},
      {1, false, 0, 0},
      {3, false, 0, 0},
      {0x503, false, 0, 0},
      {0x602, false, 0, 0},
  };
  for (const QuilletRow& r : rows) {
    // The value the front end reads when the progress message arrives must already be there.
    class CheckingInbox : public Inbox {
     public:
      std::atomic<int32_t>* progress = nullptr;
      int32_t seenAtPost = -1;
      bool post(Message m) override {
        seenAtPost = progress->load();
        return Inbox::post(std::move(m));
      }
    } inbox;
    std::atomic<int32_t> progress{-7};
    inbox.progress = &progress;
    CallbackSlot slot{&inbox, &progress};
    int32_t percent = r.percent;
    CQuilletLibrary::eventCallback(9, r.code, r.code == 0x500 ? &percent : nullptr, &slot);
    ASSERT_EQ(inbox.messages.size(), r.posted ? 1u : 0u) << r.code;
    if (!r.posted) {
      EXPECT_EQ(progress.load(), -7) << r.code;
      continue;
    }
    const Message& m = inbox.messages[0];
    EXPECT_EQ(m.id, r.id) << r.code;
    if (r.code == 0x500) {
      EXPECT_EQ(progress.load(), 45);
      EXPECT_EQ(inbox.seenAtPost, 45) << "stored before the message was posted";
      ASSERT_NE(m.get<UpgradeEvent>(), nullptr);
      EXPECT_EQ(m.get<UpgradeEvent>()->value, 45);
    } else {
      EXPECT_EQ(progress.load(), -7) << "only progress events store a value";
    }
  }
}

TEST(LibraryCallbacks, AProgressEventWithoutItsNumberCountsAsZero) {
  Inbox inbox;
  std::atomic<int32_t> progress{33};
  CallbackSlot slot{&inbox, &progress};
  CQuilletLibrary::eventCallback(9, 0x500, nullptr, &slot);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(progress.load(), 0);
}

TEST(LibraryCallbacks, CallbacksFromManyThreadsAllArrive) {
  Inbox inbox;
  std::atomic<int32_t> progress{0};
  CallbackSlot slot{&inbox, &progress};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&slot, t] {
      for (int32_t i = 0; i < 250; ++i) {
        int32_t percent = i % 101;
        CQuilletLibrary::eventCallback(t + 1, 0x500, &percent, &slot);
        CPelloraLibrary::loginCallback(t + 1, 0x601, 0, &slot);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(inbox.messages.size(), 2000u);
}

TEST(LibraryRecords, PelloraLoginRecordCarriesTheFoundAddressAndTheSlot) {
  Inbox inbox;
  CPelloraLibrary pellora(inbox);
  PelloraLoginRequest r;
  r.address = "10.1.1.21";
  r.port = 8000;
  r.user = "vexar";
  r.password = std::string(40, 'p');  // longer than its field
  ZT_NET_CLIENTINFO info = pellora.loginRecord(r);
  EXPECT_STREQ(info.address, "10.1.1.21");
  EXPECT_EQ(info.port, 8000);
  EXPECT_STREQ(info.user, "vexar");
  EXPECT_EQ(std::string(info.password), std::string(31, 'p')) << "cut so that its zero fits";
  EXPECT_EQ(info.streamSelector, 0);
  EXPECT_EQ(info.window, nullptr);
  EXPECT_EQ(info.callback, &CPelloraLibrary::loginCallback);
  ASSERT_NE(info.userData, nullptr);
  // The user value leads back to the target.
  CPelloraLibrary::loginCallback(1, 0x600, 0, info.userData);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].id, WM_APP_LOGIN_OK);
}

TEST(LibraryRecords, QuilletLoginRecordAsTheLibraryContractLaysItOut) {
  Inbox inbox;
  LoginSessions sessions;
  CQuilletLibrary quillet(inbox, sessions);
  struct FlagRow {
    int32_t flag;
    uint8_t atOffset207;
  };
  for (FlagRow f : {FlagRow{-1, 0}, FlagRow{0, 0}, FlagRow{1, 1}, FlagRow{2, 0}}) {
    QuilletLoginFields r;
    r.address = "10.1.3.5";
    r.port = 80;
    r.user = "vexar";
    r.password = "secret";
    r.loginFlag = f.flag;
    QuilletLoginInfo info = quillet.loginRecord(r);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + offsetof(QuilletLoginInfo, address)), "10.1.3.5");
    EXPECT_EQ(info.port, 80);
    EXPECT_EQ(info.portKind, QV_PORT_WEB) << "the listed port is the web port";
    EXPECT_STREQ(info.userName, "vexar");
    EXPECT_STREQ(info.password, "secret");
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(bytes[207], f.atOffset207) << f.flag;
    EXPECT_EQ(info.callback, &CQuilletLibrary::eventCallback);
    // Progress reaches the front end's sessions through the record's user value.
    int32_t percent = 61;
    CQuilletLibrary::eventCallback(3, 0x500, &percent, info.user);
    EXPECT_EQ(sessions.quilletProgress.load(), 61);
  }
}
