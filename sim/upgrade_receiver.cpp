/*
 * Receives a device's upgrade package over a TCP connection and then simulates its flashing and
 * reboot. A caller first uses peekFirstBytes to sort a connection without consuming it, then hands
 * upgrade connections to serve. serve reads the command, sends the scripted first reply, and reads
 * the announced or prefixed number of bytes while hashing them. It also records when flashing
 * began and starts scheduleReboot. All of these share lock_, which guards stopping_, rebooting_,
 * uploads_ and flashingSince_. stop wakes the reboot thread through wake_ and joins it under
 * threadLock_.
 */
#include "sim/upgrade_receiver.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ipv4.h"
#include "platform/tcp_socket.h"
#include "sim/link_switch.h"
#include "sim/sim_service.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Caps the command line so that a client that never sends "END\n" cannot make serve read without
// end.
constexpr size_t kCommandLimit = 127;
constexpr auto kIdleLimit = std::chrono::seconds(20);  // a client's send timeout

// Waits for the socket to be readable in short slices so that a stop is noticed; false when the
// idle limit passed or the receiver stops.
bool waitReadable(platform::SocketHandle s, const std::atomic<bool>& stopping, Clock::duration idleLimit) {
  // Each 100 ms poll re-checks stopping, so a stop is seen within about 100 ms.
  auto deadline = Clock::now() + idleLimit;
  while (!stopping && Clock::now() < deadline) {
    pollfd p{s, POLLIN, 0};
    int n = ::poll(&p, 1, 100);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// Receives exactly buffer.size() bytes; false when the client closed or went quiet first.
size_t receiveExactly(platform::SocketHandle s, std::span<uint8_t> buffer, const std::atomic<bool>& stopping) {
  // Returns the count of bytes received, so callers compare it with buffer.size() to tell a full
  // read from a short one.
  size_t got = 0;
  while (got < buffer.size()) {
    if (!waitReadable(s, stopping, kIdleLimit)) break;
    long n = platform::receiveSome(s, buffer.subspan(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

bool sendText(platform::SocketHandle s, const std::string& text) {
  return platform::sendAll(s, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Two lowercase hex digits per byte, high nibble first: the byte 0xA7 becomes "a7".
std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

FirstBytes peekFirstBytes(platform::SocketHandle s, const std::atomic<bool>& stopping,
                          std::chrono::milliseconds idleLimit) {
  // Peeks at most strlen(kUpgradeCommandStart) bytes and compares only the n bytes that came. A
  // shorter match loops again after 5 ms. A mismatch in any of them is Other.
  const size_t want = std::strlen(kUpgradeCommandStart);
  auto deadline = Clock::now() + idleLimit;
  char seen[sizeof kUpgradeCommandStart] = {};
  while (true) {
    // The deadline is shared by all passes. Once it has passed, the remaining duration is zero or
    // negative, so waitReadable returns false at once.
    if (!waitReadable(s, stopping, deadline - Clock::now())) return FirstBytes::Closed;
    ssize_t n = ::recv(s, seen, want, MSG_PEEK);
    if (n <= 0) return FirstBytes::Closed;
    if (std::memcmp(seen, kUpgradeCommandStart, static_cast<size_t>(n)) != 0) return FirstBytes::Other;
    if (static_cast<size_t>(n) == want) return FirstBytes::UpgradeCommand;
    // A prefix of the command so far: let more arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// "@1024@" gives 1024. "@@", a missing second '@', or any non-digit gives nullopt. Checking after
// each digit stops at values above 4294967295 before uint64_t could overflow.
std::optional<uint32_t> announcedLength(const std::string& command) {
  size_t first = command.find('@');
  if (first == std::string::npos) return std::nullopt;
  size_t second = command.find('@', first + 1);
  if (second == std::string::npos || second == first + 1) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = first + 1; i < second; ++i) {
    char c = command[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Resets stopping_ so that a receiver can be started again after stop.
void UpgradeReceiver::start(const Fleet& fleet) {
  interfaceName_ = fleet.interfaceName;
  stopping_ = false;
}

void UpgradeReceiver::stop() {
  {
    std::lock_guard guard(lock_);
    // Setting the flag under lock_ means a pause that has just checked its predicate cannot miss
    // the notify_all below.
    stopping_ = true;
  }
  wake_.notify_all();
  std::lock_guard guard(threadLock_);
  // After the wake, reboot's pause returns early, so the join also waits for the interface to be
  // brought back up.
  if (rebootThread_.joinable()) rebootThread_.join();
}

bool UpgradeReceiver::pause(int milliseconds) {
  std::unique_lock guard(lock_);
  // True only when the full time passed. False as soon as stopping_ is set.
  return !wake_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return stopping_.load(); });
}

std::optional<Clock::time_point> UpgradeReceiver::flashingSince(uint32_t address) {
  // Taken under lock_ because serve, on other threads, writes flashingSince_.
  std::lock_guard guard(lock_);
  auto it = flashingSince_.find(address);
  if (it == flashingSince_.end()) return std::nullopt;
  return it->second;
}

void UpgradeReceiver::serve(platform::SocketHandle s, const SimDevice* device) {
  platform::setSendTimeout(s, 5000);
  std::string who = device ? platform::formatIpv4(device->address) : "none";

  // The command ends with "END\n"; it is short, so it is read a byte at a time to leave the
  // package's first bytes (or the length) in the socket.
  std::string command;
  // Stops at 127 bytes, when "END\n" arrives, or when the client goes quiet or closes. The checks
  // below then refuse anything not ending in "END\n".
  while (command.size() < kCommandLimit && !command.ends_with("END\n")) {
    uint8_t byte;
    if (!waitReadable(s, stopping_, kIdleLimit) || platform::receiveSome(s, std::span<uint8_t>(&byte, 1)) != 1) break;
    command += static_cast<char>(byte);
  }
  auto length = announcedLength(command);
  std::string event = "upgrade-command device=" + who + " length=" + (length ? std::to_string(*length) : "bad");
  if (!device || !length || !command.ends_with("END\n")) {
    emitEvent(event + " accepted=0");
    return;
  }
  const UpgradeBehaviour& script = device->upgrade;
  emitEvent(event + " accepted=" + (script.firstReply.empty() ? "0" : "1"));
  // An empty scripted first reply means the device refuses the upgrade, so nothing more is read.
  if (script.firstReply.empty() || !sendText(s, script.firstReply)) return;

  bool prefixed = expectsLengthPrefix(device->type);
  uint64_t expected = *length;
  if (prefixed) {
    uint8_t prefix[4];
    if (receiveExactly(s, prefix, stopping_) != sizeof prefix) {
      emitEvent("upgrade-incomplete device=" + who + " received=0 expected=prefix");
      return;
    }
    // Little-endian: the bytes 00 10 00 00 give 4096. The prefix replaces the length from the
    // command. The top byte is cast so that the shift by 24 is done unsigned.
    expected = static_cast<uint32_t>(prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                                     (static_cast<uint32_t>(prefix[3]) << 24));
  }

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return;
  std::unique_ptr<std::FILE, FileCloser> store;
  std::string storedPath;
  if (!script.storeDirectory.empty()) {
    uint64_t n;
    {
      std::lock_guard guard(lock_);
      // A per-receiver counter keeps file names apart across concurrent uploads, e.g.
      // "<dir>/upgrade-<address>-3.bin". If fopen fails, store stays null and the data is only
      // hashed.
      n = ++uploads_;
    }
    storedPath = script.storeDirectory + "/upgrade-" + who + "-" + std::to_string(n) + ".bin";
    store.reset(std::fopen(storedPath.c_str(), "wb"));
  }

  std::vector<uint8_t> buffer(256 * 1024);
  uint64_t received = 0;
  while (received < expected) {
    if (!waitReadable(s, stopping_, kIdleLimit)) break;
    // Never asks for more than what is still expected, so bytes after the package stay in the
    // socket.
    size_t room = static_cast<size_t>(std::min<uint64_t>(buffer.size(), expected - received));
    long n = platform::receiveSome(s, std::span<uint8_t>(buffer.data(), room));
    if (n <= 0) break;
    EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<size_t>(n));
    if (store) std::fwrite(buffer.data(), 1, static_cast<size_t>(n), store.get());
    received += static_cast<uint64_t>(n);
  }
  // Closes the file before any event names it, so the stored file is complete when reported.
  store.reset();
  if (received < expected) {
    emitEvent("upgrade-incomplete device=" + who + " received=" + std::to_string(received) +
              " expected=" + std::to_string(expected));
    // A short upload records no flashing time and schedules no reboot.
    return;
  }
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned sumLength = 0;
  EVP_DigestFinal_ex(digest.get(), sum, &sumLength);
  emitEvent("upgrade-received device=" + who + " variant=" + (prefixed ? "prefixed" : "plain") +
            " bytes=" + std::to_string(received) + " sha256=" + hex(sum, sumLength) +
            (storedPath.empty() ? "" : " stored=" + storedPath));
  {
    std::lock_guard guard(lock_);
    // The progress page counts from this moment; a later upload to the same address replaces it.
    flashingSince_[device->address] = Clock::now();
  }
  if (!script.finalReply.empty()) sendText(s, script.finalReply);
  scheduleReboot(*device);
}

void UpgradeReceiver::scheduleReboot(const SimDevice& device) {
  const UpgradeBehaviour& script = device.upgrade;
  std::string who = platform::formatIpv4(device.address);
  // A zero reboot time means the script has no reboot.
  if (script.rebootMs <= 0) return;
  if (interfaceName_.empty()) {
    emitEvent("reboot-skipped device=" + who + " reason=no-interface");
    return;
  }
  std::unique_lock guard(lock_);
  // Only one reboot runs at a time, because it takes the whole interface down. A second upload
  // meanwhile is logged as busy.
  if (stopping_ || rebooting_) {
    guard.unlock();
    emitEvent("reboot-skipped device=" + who + " reason=busy");
    return;
  }
  rebooting_ = true;
  // lock_ is released before the join because the reboot thread takes lock_ at its end; joining
  // while holding it would deadlock.
  guard.unlock();
  std::lock_guard threadGuard(threadLock_);
  // The previous thread has cleared rebooting_, so it is finishing. Joining it first is required,
  // since assigning to a joinable std::thread terminates the program.
  if (rebootThread_.joinable()) rebootThread_.join();
  // The thread gets copies of the address text and the times, not a reference to the device.
  rebootThread_ =
      std::thread([this, who, after = script.rebootAfterMs, down = script.rebootMs] { reboot(who, after, down); });
}

void UpgradeReceiver::reboot(std::string device, int afterMs, int downMs) {
  // A stop during the wait before the reboot leaves the link untouched.
  if (pause(afterMs)) {
    // The whole side drops off its link: every device living there goes quiet with it.
    LinkSwitch link(interfaceName_);
    bool down = link.down();
    emitEvent("reboot-start device=" + device + " interface=" + interfaceName_ + " down=" + (down ? "1" : "0"));
    pause(downMs);
    // Brought up only if it was taken down, even when the down time was cut short by a stop.
    if (down) link.up();
    emitEvent("reboot-end device=" + device);
  }
  std::lock_guard guard(lock_);
  // Cleared on every path, so a later upload can reboot again.
  rebooting_ = false;
}

}  // namespace sim
