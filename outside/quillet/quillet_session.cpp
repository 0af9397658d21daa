#include "outside/quillet/quillet_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "outside/devlink/sha256_digest.h"

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 100;

std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

Session::Session(int32_t handle, LoginParams params, WaitTimes times)
    : handle_(handle), params_(std::move(params)), times_(times) {}

Session::~Session() {
  stop();
  link_.close();
}

void Session::start() {
  linkThread_ = std::thread([this] { linkLoop(); });
}

void Session::stop() {
  stopping_ = true;
  link_.shutdown();
  replied_.notify_all();
  if (linkThread_.joinable()) linkThread_.join();
  std::thread upload;
  {
    std::lock_guard guard(lock_);
    upload = std::move(uploadThread_);
  }
  if (upload.joinable()) upload.join();
  callbacks_.stop();
}

void Session::emit(int32_t code, std::optional<int32_t> percent) {
  callbacks_.post([callback = params_.callback, handle = handle_, code, percent, user = params_.user] {
    int32_t value = percent.value_or(0);
    callback(handle, code, percent ? &value : nullptr, user);
  });
}

bool Session::sendFrame(uint16_t type, uint16_t seq, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes = wire::encode({type, seq, payload});
  return link_.send(bytes, std::max(times_.replyMs, 1000));
}

Session::Read Session::readFrame(wire::Frame& out, int waitMs) {
  wire::Decoded d = reader_.next(out);
  if (d == wire::Decoded::NeedMore) {
    uint8_t buffer[16 * 1024];
    long n = link_.receive(buffer, waitMs);
    if (n == devlink::DeviceLink::kTimedOut) return Read::Quiet;
    if (n <= 0) return Read::Broken;
    reader_.append({buffer, static_cast<size_t>(n)});
    d = reader_.next(out);
  }
  if (d == wire::Decoded::Frame) return Read::Frame;
  return d == wire::Decoded::Malformed ? Read::Broken : Read::Quiet;
}

bool Session::login() {
  uint16_t seq = 0;
  if (!sendFrame(wire::kLogin, seq, wire::encodeLogin(params_.request))) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(times_.replyMs);
  while (!stopping_ && Clock::now() < deadline) {
    wire::Frame f;
    Read r = readFrame(f, kSliceMs);
    if (r == Read::Broken) return false;
    if (r == Read::Quiet) continue;
    if (f.type != (wire::kLogin | wire::kReplyBit)) continue;  // nothing else counts before the login
    auto result = wire::parseResult(f.payload);
    return result && *result == wire::kOk;
  }
  return false;
}

void Session::linkLoop() {
  uint32_t address = 0;
  bool connected = devlink::resolveIpv4(params_.address, address) &&
                   link_.connect(address, params_.servicePort, times_.connectMs, 1 + times_.extraAttempts, stopping_);
  if (!connected || !login()) {
    link_.shutdown();
    if (!stopping_) emit(QV_EVENT_LOGIN_FAILED);
    return;
  }
  linkUp_ = true;
  loggedIn_ = true;
  emit(QV_EVENT_LOGIN_OK);
  serveLink();
  linkEnded();
}

void Session::serveLink() {
  const auto heartbeatEvery = std::chrono::milliseconds(std::max(times_.replyMs / 3, 200));
  auto lastHeard = Clock::now();
  auto lastHeartbeat = Clock::now();
  while (!stopping_) {
    wire::Frame f;
    Read r = readFrame(f, kSliceMs);
    if (r == Read::Broken) return;
    if (r == Read::Frame) {
      lastHeard = Clock::now();
      handleFrame(f);
      continue;
    }
    auto now = Clock::now();
    if (now - lastHeard > std::chrono::milliseconds(times_.replyMs)) return;  // the device went quiet
    if (now - lastHeartbeat >= heartbeatEvery) {
      lastHeartbeat = now;
      if (!link_.sendUnlessBusy(wire::encode({wire::kHeartbeat, 0, {}}), std::max(times_.replyMs, 1000))) return;
    }
  }
}

void Session::handleFrame(const wire::Frame& f) {
  if (f.type & wire::kReplyBit) {
    std::lock_guard guard(lock_);
    auto it = pending_.find(f.seq);
    if (it != pending_.end()) {
      it->second = f;
      replied_.notify_all();
    }
    return;
  }
  if (f.type == wire::kStatus) {
    if (auto status = wire::parseStatus(f.payload)) handleStatus(*status);
  }
  // Anything else from the device is not for us; it is skipped.
}

void Session::handleStatus(const wire::Status& s) {
  switch (s.kind) {
    case wire::kReceived: {
      uint32_t size;
      {
        std::lock_guard guard(lock_);
        size = upgradeSize_;
      }
      if (size == 0 || s.value < 0) return;
      int64_t received = std::min<int64_t>(s.value, size);
      progress(static_cast<int>(received * 50 / size));
      break;
    }
    case wire::kWriting:
      progress(50 + std::clamp(s.value, 0, 100) / 2);
      break;
    case wire::kFinished:
      endUpgrade(true);
      break;
    case wire::kFailed:
      endUpgrade(false);
      break;
    default:
      break;
  }
}

void Session::progress(int percent) {
  std::lock_guard guard(lock_);
  if (upgrade_ != UpgradeState::Running || percent <= lastPercent_) return;
  lastPercent_ = percent;
  emit(QV_EVENT_UPGRADE_PROGRESS, percent);
}

void Session::endUpgrade(bool done) {
  std::lock_guard guard(lock_);
  if (upgrade_ != UpgradeState::Running) return;
  upgrade_ = UpgradeState::Ended;
  emit(done ? QV_EVENT_UPGRADE_DONE : QV_EVENT_UPGRADE_FAILED);
}

void Session::linkEnded() {
  linkUp_ = false;
  link_.shutdown();
  replied_.notify_all();
  if (stopping_) return;
  endUpgrade(false);
  emit(QV_EVENT_DISCONNECTED);
}

std::optional<uint32_t> Session::request(uint16_t type, std::vector<uint8_t> payload, std::vector<uint8_t>* rest) {
  if (!linkUp_ || stopping_) return std::nullopt;
  uint16_t seq;
  {
    std::lock_guard guard(lock_);
    if (++nextSeq_ == 0) nextSeq_ = 1;  // 0 marks frames no one waits for
    seq = nextSeq_;
    pending_[seq] = std::nullopt;
  }
  std::optional<uint32_t> result;
  if (sendFrame(type, seq, payload)) {
    std::unique_lock guard(lock_);
    replied_.wait_for(guard, std::chrono::milliseconds(times_.replyMs),
                      [&] { return pending_[seq].has_value() || !linkUp_ || stopping_; });
    if (pending_[seq] && pending_[seq]->type == (type | wire::kReplyBit)) {
      const std::vector<uint8_t>& p = pending_[seq]->payload;
      result = wire::parseResult(p);
      if (result && rest) rest->assign(p.begin() + 4, p.end());
    }
  }
  std::lock_guard guard(lock_);
  pending_.erase(seq);
  return result;
}

bool Session::startUpgrade(const std::string& path) {
  if (!loggedIn_ || !linkUp_ || stopping_) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0xFFFFFFFFLL)
    return false;
  std::lock_guard guard(lock_);
  if (stopping_ || upgrade_ == UpgradeState::Running || uploadBusy_) return false;
  if (uploadThread_.joinable()) uploadThread_.join();  // the last upload is over (uploadBusy_ false)
  upgrade_ = UpgradeState::Running;
  upgradeSize_ = static_cast<uint32_t>(st.st_size);
  lastPercent_ = -1;
  uploadBusy_ = true;
  uploadThread_ = std::thread([this, path, size = upgradeSize_] {
    upload(path, size);
    uploadBusy_ = false;
  });
  return true;
}

void Session::upload(const std::string& path, uint32_t size) {
  auto begun = request(wire::kUpgradeBegin, wire::encodeUpgradeBegin({size, baseName(path)}));
  if (!begun || *begun != wire::kOk) {
    endUpgrade(false);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    endUpgrade(false);
    return;
  }
  devlink::Sha256 sha;
  std::vector<uint8_t> chunk(wire::kChunkSize);
  while (!stopping_) {
    {
      std::lock_guard guard(lock_);
      if (upgrade_ != UpgradeState::Running) return;  // the device gave up already
    }
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    size_t n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    std::vector<uint8_t> data(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    sha.update(data);
    if (!sendFrame(wire::kUpgradeData, 0, data)) return;  // the link thread reports the broken link
  }
  if (stopping_) return;
  wire::Digest digest = sha.finish();
  auto ended = request(wire::kUpgradeEnd, std::vector<uint8_t>(digest.begin(), digest.end()));
  // A device that takes the package reports its writing through status frames from here on.
  if (!ended || *ended != wire::kOk) endUpgrade(false);
}

}  // namespace quillet
