#pragma once
// The upgrade command's surroundings for tests: a recording front end with its own user-interface
// queue, the owning window's state, and stand-ins for the upgrade methods whose real
// implementations talk to devices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "telvane/upgrade/upgrade_command.h"

namespace telvane::upgradetest {

inline std::string describe(const ProgressView& v) {
  const char* looks[] = {"Idle", "Active", "Complete"};
  const char* phases[] = {"None", "Upload", "Flashing", "Reboot"};
  return std::string("progress:") + looks[static_cast<int>(v.look)] + " " + std::to_string(v.position) + " " +
         phases[static_cast<int>(v.phase)];
}

// The window's state that the command reads and writes.
struct TestHost : IUpgradeHost {
  SelectedDevice device;
  int upgradingFlag = 0;
  int requestedFlag = 0;
  int pendingLogin = -1;
  int loginFlagValue = -1;
  int state = 0;
  int32_t quillet = 0;
  int quilletProgress = 0;
  int webLoginAnswer = 1;
  std::vector<std::pair<std::string, std::string>> webLogins;

  SelectedDevice& selectedDevice() override { return device; }
  int& upgrading() override { return upgradingFlag; }
  int& upgradeRequested() override { return requestedFlag; }
  int& pendingLoginAction() override { return pendingLogin; }
  int& loginFlag() override { return loginFlagValue; }
  int& upgradeState() override { return state; }
  int32_t& quilletLogin() override { return quillet; }
  int quilletProgressValue() override { return quilletProgress; }
  int verifyWebLogin(const std::string& user, const std::string& password) override {
    webLogins.emplace_back(user, password);
    return webLoginAnswer;
  }
};

// Records every call in order; the test thread plays the user-interface thread.
class RecordingFrontEnd : public IUpgradeFrontEnd {
 public:
  explicit RecordingFrontEnd(TestHost& host) : host_(host) {}

  UpgradePanelValues controls;  // what the edits hold
  std::vector<std::string> log;
  // The window's flags at each message box: some endings show it before they clear them.
  std::vector<std::pair<int, int>> flagsAtMessage;
  bool ticking = false;

  void showMessage(std::string_view text) override {
    onUiThread();
    log.push_back("message:" + std::string(text));
    flagsAtMessage.emplace_back(host_.upgradingFlag, host_.requestedFlag);
  }
  UpgradePanelValues readControls() override {
    onUiThread();
    return controls;
  }
  void writeControls(const UpgradePanelValues& v) override {
    onUiThread();
    controls = v;
    log.push_back("write:" + v.filePath + "|" + v.userName + "|" + v.password);
  }
  void focusUserName() override {
    onUiThread();
    log.push_back("focus:1030");
  }
  void showProgress(const ProgressView& view) override {
    onUiThread();
    log.push_back(describe(view));
  }
  void setTicking(bool on) override {
    onUiThread();
    ticking = on;
  }
  void busyChanged(bool busy) override {
    onUiThread();
    busyChanges.push_back(busy);
  }
  void postToUiThread(std::function<void()> task) override {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(task));
    posted_.notify_all();
  }

  std::vector<bool> busyChanges;

  // Runs what other threads have handed to the user-interface thread; the number of tasks run.
  size_t drain() {
    size_t n = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard guard(lock_);
        if (queue_.empty()) return n;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
      ++n;
    }
  }
  // Waits until another thread has posted at least `count` tasks in all.
  bool waitForPosts(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock guard(lock_);
    return posted_.wait_for(guard, limit, [&] { return queue_.size() >= count; });
  }
  size_t pending() {
    std::lock_guard guard(lock_);
    return queue_.size();
  }

  // The log entries that start with `prefix`.
  std::vector<std::string> entries(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (e.starts_with(prefix)) out.push_back(e);
    return out;
  }
  // Messages, refreshes and focus changes, without progress.
  std::vector<std::string> panelLog() const {
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (!e.starts_with("progress:")) out.push_back(e);
    return out;
  }

 private:
  void onUiThread() const { EXPECT_EQ(std::this_thread::get_id(), uiThread_) << "front end called off its thread"; }

  TestHost& host_;
  std::thread::id uiThread_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// Stand-in for the TCP workers: the test decides when and how a worker ends.
struct FakeTcpWorkers : ITcpUpgradeWorkers {
  struct Run {
    TcpUpgradeJob job;
    std::shared_ptr<UpgradeWorkerShare> share;
    std::function<void(int)> done;
  };
  std::vector<Run> runs;
  bool refuseStart = false;
  std::vector<std::chrono::milliseconds> stops;
  int runFlagAtStop = -1;

  bool start(const TcpUpgradeJob& job, std::shared_ptr<UpgradeWorkerShare> share,
             std::function<void(int)> done) override {
    if (refuseStart) return false;
    runs.push_back({job, std::move(share), std::move(done)});
    return true;
  }
  void stop(std::chrono::milliseconds limit) override {
    stops.push_back(limit);
    if (!runs.empty()) runFlagAtStop = runs.back().share->runFlag.load();
  }
  // Ends the newest worker from a thread of its own, as a real worker does.
  void finish(int result) {
    std::function<void(int)> done = runs.back().done;
    std::thread([done, result] { done(result); }).join();
  }
  void storeFromWorker(int position, UpgradePhase phase) {
    auto share = runs.back().share;
    std::thread([share, position, phase] { share->progress.store(position, phase); }).join();
  }
};

struct FakeQuillet : IQuilletUpgrade {
  std::vector<QuilletLoginRequest> logins;
  std::vector<std::pair<int32_t, std::string>> upgrades;
  std::vector<int32_t> logouts;
  int32_t session = 7;
  int32_t upgradeAnswer = 1;

  int32_t login(const QuilletLoginRequest& request) override {
    logins.push_back(request);
    return session;
  }
  int32_t upgrade(int32_t s, const std::string& path) override {
    upgrades.emplace_back(s, path);
    return upgradeAnswer;
  }
  void logout(int32_t s) override { logouts.push_back(s); }
};

// Stand-in for Brennic. Its login can be held to play a device that never answers.
struct FakeBrennic : IBrennicUpgrade {
  BrennicServer server = 42;
  int registerAnswer = 0;
  int updateAnswer = 0;

  BrennicServer openServer(const BrennicLogin& login) override {
    std::unique_lock guard(lock);
    logins.push_back(login);
    changed.notify_all();
    changed.wait(guard, [&] { return !holdLogin; });
    return server;
  }
  int registerMessageCallback(BrennicServer) override { return registerAnswer; }
  int updateServer(BrennicServer s, const std::string& path, std::function<void(int, bool)> cb) override {
    std::lock_guard guard(lock);
    updates.emplace_back(s, path);
    progress = std::move(cb);
    return updateAnswer;
  }
  void closeServer(BrennicServer s) override {
    std::lock_guard guard(lock);
    closed.push_back(s);
    changed.notify_all();
  }

  void hold() {
    std::lock_guard guard(lock);
    holdLogin = true;
  }
  void release() {
    std::lock_guard guard(lock);
    holdLogin = false;
    changed.notify_all();
  }
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(5), condition);
  }
  // The library reports from a thread of its own.
  void report(int percent, bool ended) {
    std::function<void(int, bool)> cb;
    {
      std::lock_guard guard(lock);
      cb = progress;
    }
    std::thread([cb, percent, ended] { cb(percent, ended); }).join();
  }
  size_t loginCount() {
    std::lock_guard guard(lock);
    return logins.size();
  }
  std::vector<BrennicServer> closedServers() {
    std::lock_guard guard(lock);
    return closed;
  }

  std::mutex lock;
  std::condition_variable changed;
  bool holdLogin = false;
  std::vector<BrennicLogin> logins;
  std::vector<std::pair<BrennicServer, std::string>> updates;
  std::vector<BrennicServer> closed;
  std::function<void(int, bool)> progress;
};

// A real package file in a directory of its own.
class PackageDir {
 public:
  PackageDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "telvane-upgrade-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~PackageDir() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Joined with the system's separator: a Windows path keeps backslashes only, as the file dialog
  // gives them.
  std::string file(const std::string& name) const {
    std::string path = (std::filesystem::path(dir_) / name).string();
    std::ofstream(path) << "firmware";
    return path;
  }
  std::string missing(const std::string& name) const { return (std::filesystem::path(dir_) / name).string(); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// A command wired to the recording front end, the host and the three stand-ins, with a clock the
// test moves by hand.
class UpgradeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(packages.dir().empty());
    package = packages.file("firmware.bin");
    host.device.oldIp = 0x0A010005;  // 10.1.0.5
    host.device.ipText = "10.1.0.5";
    host.device.webPort = "8080";
    host.device.type = "300";
    frontEnd.controls = {package, "vexar", "secret"};
    makeCommand();
  }
  void makeCommand() {
    command = std::make_unique<CUpgradeCommand>(host, frontEnd, UpgradeMethods{tcp, quillet, brennic},
                                                [this] { return now; });
  }
  void TearDown() override {
    brennic->release();
    command.reset();
  }
  // Clicks Upgrade and returns what the panel showed for it.
  std::vector<std::string> click() {
    const size_t before = frontEnd.log.size();
    command->onUpgradeClicked();
    return {frontEnd.log.begin() + static_cast<std::ptrdiff_t>(before), frontEnd.log.end()};
  }
  std::vector<std::string> since(size_t mark) const {
    return {frontEnd.log.begin() + static_cast<std::ptrdiff_t>(mark), frontEnd.log.end()};
  }

  PackageDir packages;
  std::string package;
  TestHost host;
  RecordingFrontEnd frontEnd{host};
  std::shared_ptr<FakeTcpWorkers> tcp = std::make_shared<FakeTcpWorkers>();
  std::shared_ptr<FakeQuillet> quillet = std::make_shared<FakeQuillet>();
  std::shared_ptr<FakeBrennic> brennic = std::make_shared<FakeBrennic>();
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::unique_ptr<CUpgradeCommand> command;
};

}  // namespace telvane::upgradetest
