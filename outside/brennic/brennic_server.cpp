/*
 * Runs one device connection: open logs in on the caller's thread, and a link thread then reads
 * frames, sends keepalives and routes replies to waiting requests and notices to progress or
 * message reports. request files a sequence number in pending_ and sleeps on replied_ until the
 * link thread fills in the reply, the wait runs out or the link drops. startUpdate starts an
 * upload thread that announces the package, sends it in chunks while hashing it, and ends with the
 * digest; progress comes back as notices. User callbacks are posted to callbacks_ and never run
 * under lock_. stop shuts the link and joins the link thread before the upload thread.
 */
#include "outside/brennic/brennic_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "outside/devlink/sha256_digest.h"

namespace brennic {

namespace {

using Clock = std::chrono::steady_clock;
// Reads wait at most this long, so every loop rechecks stopping_, its deadline and the keepalive
// timer about ten times a second.
constexpr int kSliceMs = 100;

// "pkgs/a\\fw.bin" gives "fw.bin"; a path with no separator is returned whole.
std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// snprintf cuts the text to width - 1 bytes and always ends the field with a zero.
void copyText(char* field, size_t width, const std::string& text) { std::snprintf(field, width, "%s", text.c_str()); }

}  // namespace

Server::~Server() {
  // Threads are joined before the link is closed, so none of them is still using it.
  stop();
  link_.close();
}

void Server::stop() {
  stopping_ = true;
  // Shutting the link wakes the link thread's blocked receive, and the notify wakes any request
  // waiting in the upload thread, so both joins below can finish.
  link_.shutdown();
  replied_.notify_all();
  if (linkThread_.joinable()) linkThread_.join();
  std::thread upload;
  {
    std::lock_guard guard(lock_);
    // Taken under lock_ because startUpdate assigns uploadThread_ under the same lock.
    upload = std::move(uploadThread_);
  }
  if (upload.joinable()) upload.join();
  // Queued callbacks that have not run yet are dropped here.
  callbacks_.stop();
}

Server::Read Server::readFrame(wire::Frame& out, int waitMs) {
  // Bytes already buffered are tried first; the link is read only when they hold no whole frame,
  // and only once per call.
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
  // Bytes still short of a whole frame read as Quiet; malformed bytes break the link.
  return d == wire::Decoded::Malformed ? Read::Broken : Read::Quiet;
}

bool Server::sendFrame(uint32_t command, uint32_t seq, const std::vector<uint8_t>& body) {
  // Sends wait at least one second even when waitMs_ is shorter.
  return link_.send(wire::encode({command, seq, body}), std::max(waitMs_, 1000));
}

int32_t Server::open(uint32_t address, uint16_t port, const std::string& user, const std::string& password) {
  if (!link_.connect(address, port, waitMs_, 1, stopping_)) return BRN_ERR_CONNECT;
  // The device speaks first: a challenge whose nonce the login proof covers.
  std::optional<wire::Nonce> nonce;
  std::optional<uint32_t> status;
  // One deadline of waitMs_ covers both the challenge and the login reply.
  auto deadline = Clock::now() + std::chrono::milliseconds(waitMs_);
  bool loginSent = false;
  while (Clock::now() < deadline && !status) {
    wire::Frame f;
    Read r = readFrame(f, kSliceMs);
    // A break before any challenge is read as a protocol failure; after it, as a lost connection.
    if (r == Read::Broken) return nonce ? BRN_ERR_CONNECT : BRN_ERR_PROTOCOL;
    if (r == Read::Quiet) continue;
    // A repeated challenge after the login was sent, and a login reply before it, are both
    // ignored.
    if (f.command == wire::kChallenge && !loginSent) {
      nonce = wire::parseChallenge(f.body);
      if (!nonce) return BRN_ERR_PROTOCOL;
      if (!sendFrame(wire::kLogin, 0, wire::encodeLogin({user, wire::loginDigest(*nonce, user, password)})))
        return BRN_ERR_CONNECT;
      loginSent = true;
    } else if (f.command == (wire::kLogin | wire::kReplyBit) && loginSent) {
      status = wire::parseStatus(f.body);
      if (!status) return BRN_ERR_PROTOCOL;
    }
  }
  if (!status) return BRN_ERR_TIMEOUT;
  // kDenied maps to BRN_ERR_LOGIN; every other non-zero status maps to BRN_ERR_REFUSED.
  if (*status != wire::kOk) return *status == wire::kDenied ? BRN_ERR_LOGIN : BRN_ERR_REFUSED;
  // Set before the thread starts, so a request made right after open returns finds the link up.
  linkUp_ = true;
  linkThread_ = std::thread([this] { serveLink(); });
  return BRN_OK;
}

void Server::serveLink() {
  // With waitMs_ 5000, a keepalive goes out about every 1666 ms and the link is dropped after
  // 10000 ms without a frame; with 300, every 200 ms and after 2000 ms.
  const auto keepaliveEvery = std::chrono::milliseconds(std::max(waitMs_ / 3, 200));
  const auto silenceLimit = std::chrono::milliseconds(std::max(waitMs_, 1000) * 2);
  auto lastHeard = Clock::now();
  auto lastKeepalive = Clock::now();
  while (!stopping_) {
    wire::Frame f;
    Read r = readFrame(f, kSliceMs);
    if (r == Read::Broken) break;
    if (r == Read::Frame) {
      lastHeard = Clock::now();
      handleFrame(f);
      continue;
    }
    auto now = Clock::now();
    if (now - lastHeard > silenceLimit) break;
    // Keepalives are only checked after a read that brought no frame.
    if (now - lastKeepalive >= keepaliveEvery) {
      lastKeepalive = now;
      if (!link_.sendUnlessBusy(wire::encode({wire::kKeepalive, 0, {}}), std::max(waitMs_, 1000))) break;
    }
  }
  // Clearing linkUp_ before the notify makes waiting requests wake and return BRN_ERR_CONNECT
  // rather than time out.
  linkUp_ = false;
  link_.shutdown();
  replied_.notify_all();
  // A close through stop posts neither a progress report nor a disconnect message.
  if (stopping_) return;
  std::lock_guard guard(lock_);
  if (updating_) {
    updating_ = false;
    // An open update ends at its last reported percent, or 0 if none was reported, with
    // BRN_ERR_CONNECT.
    report(lastPercent_ < 0 ? 0 : lastPercent_, true, BRN_ERR_CONNECT);
  }
  message(BRN_MSG_DISCONNECTED, 0, "");
}

void Server::handleFrame(const wire::Frame& f) {
  if (f.command & wire::kReplyBit) {
    std::lock_guard guard(lock_);
    auto it = pending_.find(f.seq);
    // A reply whose seq is not pending, because its request already timed out and erased it, is
    // dropped.
    if (it != pending_.end()) {
      it->second = f;
      replied_.notify_all();
    }
    return;
  }
  if (f.command == wire::kNotice) {
    if (auto n = wire::parseNotice(f.body)) handleNotice(*n);
  }
}

// Called with lock_ held.
void Server::report(int percent, bool ended, int32_t result) {
  // Without a progress callback lastPercent_ is left as it was.
  if (!progressCallback_) return;
  lastPercent_ = percent;
  BRN_UpdateProgress p{};
  p.size = sizeof p;
  p.totalBytes = static_cast<int32_t>(std::min<uint32_t>(updateSize_, INT32_MAX));
  p.sentBytes = static_cast<int32_t>(std::min<uint32_t>(confirmed_, INT32_MAX));
  p.percent = percent;
  p.ended = ended ? 1 : 0;
  p.result = result;
  // The callback, context and record are copied into the task, so a later startUpdate cannot
  // change what a queued report delivers.
  callbacks_.post([callback = progressCallback_, context = progressContext_, handle = handle_, p] {
    callback(handle, &p, context);
  });
}

// Called with lock_ held.
void Server::message(int32_t msg, int32_t value, const std::string& text) {
  if (!messageCallback_) return;
  callbacks_.post([callback = messageCallback_, context = messageContext_, handle = handle_, msg, value, text] {
    // An empty text reaches the callback as a null pointer with length 0.
    callback(handle, msg, value, text.empty() ? nullptr : text.c_str(), static_cast<int32_t>(text.size()), context);
  });
}

void Server::handleNotice(const wire::Notice& n) {
  std::lock_guard guard(lock_);
  switch (n.kind) {
    case wire::kReceived: {
      // Counts are ignored outside an update, for a zero size and when negative.
      if (!updating_ || updateSize_ == 0 || n.value < 0) return;
      confirmed_ = std::min<uint32_t>(static_cast<uint32_t>(n.value), updateSize_);
      // 100 is kept for the device's word that the package is installed.
      int percent = static_cast<int>(static_cast<uint64_t>(confirmed_) * 99 / updateSize_);
      // Only rising percents are posted, so a repeated or lower count posts nothing.
      if (percent > lastPercent_) report(percent, false, BRN_OK);
      break;
    }
    case wire::kUpdateDone:
      if (!updating_) return;
      updating_ = false;
      report(100, true, BRN_OK);
      break;
    case wire::kUpdateFailed:
      if (!updating_) return;
      updating_ = false;
      // The notice's reason value is not passed on; every device-side failure reads as
      // BRN_ERR_REFUSED.
      report(std::max(lastPercent_, 0), true, BRN_ERR_REFUSED);
      break;
    case wire::kMessage:
      message(BRN_MSG_NOTICE, n.value, n.text);
      break;
    default:
      break;
  }
}

int64_t Server::request(uint32_t command, const std::vector<uint8_t>& body, std::vector<uint8_t>* rest) {
  if (!linkUp_ || stopping_) return BRN_ERR_CONNECT;
  uint32_t seq;
  {
    std::lock_guard guard(lock_);
    // On wrap the sequence skips 0, which the login, keepalive and package data frames use.
    if (++nextSeq_ == 0) nextSeq_ = 1;
    seq = nextSeq_;
    // The entry exists before the frame is sent, so a reply that comes back at once is kept, not
    // dropped.
    pending_[seq] = std::nullopt;
  }
  int64_t result = BRN_ERR_CONNECT;
  if (sendFrame(command, seq, body)) {
    std::unique_lock guard(lock_);
    // wait_for returns the predicate's value, so answered is false only when the full waitMs_
    // passed with no reply and the link still up.
    bool answered = replied_.wait_for(guard, std::chrono::milliseconds(waitMs_),
                                      [&] { return pending_[seq].has_value() || !linkUp_ || stopping_; });
    const auto& reply = pending_[seq];
    // A well-formed reply gives the device's status, which is never negative, so callers tell it
    // from the BRN_ERR_ codes by sign; rest gets the body after the 4-byte status word.
    if (reply && reply->command == (command | wire::kReplyBit)) {
      auto status = wire::parseStatus(reply->body);
      result = status ? static_cast<int64_t>(*status) : BRN_ERR_PROTOCOL;
      if (status && rest) rest->assign(reply->body.begin() + 4, reply->body.end());
    } else if (reply) {
      result = BRN_ERR_PROTOCOL;
    } else if (!answered) {
      // A wait that ended because the link dropped or stop began keeps BRN_ERR_CONNECT.
      result = BRN_ERR_TIMEOUT;
    }
  }
  std::lock_guard guard(lock_);
  // The entry is erased on every path, so a late reply to it finds nothing in handleFrame.
  pending_.erase(seq);
  return result;
}

int32_t Server::registerCallback(BRN_ServerMsgCallback callback, void* context) {
  if (!linkUp_ || stopping_) return BRN_ERR_CONNECT;
  std::lock_guard guard(lock_);
  messageCallback_ = callback;
  messageContext_ = context;
  // The new callback is told at once that the link is up.
  message(BRN_MSG_CONNECTED, 0, "");
  return BRN_OK;
}

int32_t Server::info(BRN_ServerInfo& out) {
  std::vector<uint8_t> rest;
  int64_t status = request(wire::kInfo, {}, &rest);
  if (status < 0) return static_cast<int32_t>(status);
  // Any non-zero device status is BRN_ERR_REFUSED.
  if (status != wire::kOk) return BRN_ERR_REFUSED;
  auto i = wire::parseInfo(rest);
  if (!i) return BRN_ERR_PROTOCOL;
  // Zeroed first so the unused bytes of every text field are defined.
  std::memset(&out, 0, sizeof out);
  out.size = sizeof out;
  copyText(out.name, sizeof out.name, i->name);
  copyText(out.model, sizeof out.model, i->model);
  copyText(out.firmware, sizeof out.firmware, i->firmware);
  copyText(out.serial, sizeof out.serial, i->serial);
  out.address = i->address;
  out.channels = i->channels;
  out.deviceType = i->deviceType;
  return BRN_OK;
}

int32_t Server::startUpdate(const std::string& path, BRN_UpdateProgressCallback callback, void* context) {
  if (!linkUp_ || stopping_) return BRN_ERR_CONNECT;
  struct stat st {};
  // Only a regular, non-empty file of at most 0xFFFFFFFF bytes is accepted, since the size travels
  // as a 32-bit word.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0xFFFFFFFFLL)
    return BRN_ERR_FILE;
  std::lock_guard guard(lock_);
  // Checked again under lock_ because stop may have begun since the check above.
  if (stopping_) return BRN_ERR_CONNECT;
  // updating_ lasts until the device's final notice or a failure, uploadBusy_ until the upload
  // thread returns; either one blocks a new update.
  if (updating_ || uploadBusy_) return BRN_ERR_BUSY;
  // Assigning to a thread that is still joinable would end the program, so the finished one is
  // joined first.
  if (uploadThread_.joinable()) uploadThread_.join();  // the last upload is over (uploadBusy_ false)
  updating_ = true;
  updateSize_ = static_cast<uint32_t>(st.st_size);
  confirmed_ = 0;
  lastPercent_ = -1;
  progressCallback_ = callback;
  progressContext_ = context;
  uploadBusy_ = true;
  uploadThread_ = std::thread([this, path, size = updateSize_] {
    upload(path, size);
    uploadBusy_ = false;
  });
  return BRN_OK;
}

void Server::upload(const std::string& path, uint32_t size) {
  // Reports only while the update is still open, so when a device notice or the link thread has
  // already ended it, no second final report is posted.
  auto fail = [this](int32_t why) {
    std::lock_guard guard(lock_);
    if (!updating_) return;
    updating_ = false;
    report(std::max(lastPercent_, 0), true, why);
  };
  int64_t begun = request(wire::kUpdateBegin, wire::encodeUpdateBegin({size, baseName(path)}));
  if (begun != wire::kOk) {
    // Negative library codes pass through unchanged; any device status becomes BRN_ERR_REFUSED.
    fail(begun < 0 ? static_cast<int32_t>(begun) : BRN_ERR_REFUSED);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(BRN_ERR_FILE);
    return;
  }
  devlink::Sha256 sha;
  std::vector<uint8_t> chunk(wire::kChunkSize);
  while (!stopping_) {
    {
      std::lock_guard guard(lock_);
      if (!updating_) return;  // the device gave up already
    }
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    size_t n = static_cast<size_t>(in.gcount());
    // A read at end of file gives 0 bytes; the last chunk may be shorter than kChunkSize.
    if (n == 0) break;
    std::vector<uint8_t> data(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    sha.update(data);
    if (!sendFrame(wire::kUpdateData, 0, data)) return;  // the link's end is reported by its thread
  }
  if (stopping_) return;
  wire::Digest digest = sha.finish();
  // A kOk here posts nothing: the 100 percent report waits for the device's kUpdateDone notice.
  int64_t ended = request(wire::kUpdateEnd, std::vector<uint8_t>(digest.begin(), digest.end()));
  if (ended != wire::kOk) fail(ended < 0 ? static_cast<int32_t>(ended) : BRN_ERR_REFUSED);
}

}  // namespace brennic
