/*
 * Runs a firmware upgrade over TCP on a worker thread. CTcpUpgrade::start resets the shared stop
 * signal and progress, then starts a thread that runs a Worker. The Worker opens the package,
 * connects, sends the upgrade command, streams the file and follows the device through its reboot
 * or flashing, mapping each failure to a result code. requestStop sets the stop signal and aborts
 * the link; after a failed step, the worker reports kUpgradeStopped instead of that step's own
 * code when a stop was asked for. The completion is stored under the lock before onFinished is
 * called.
 */
#include "telvane/upgrade/tcp_upgrade.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "telvane/upgrade/package_file.h"
#include "telvane/upgrade/upgrade_progress_poll.h"
#include "telvane/webaccess/http_request.h"

namespace telvane {

namespace {

constexpr size_t kChunkSize = 1280;
constexpr size_t kChunksPerSend = 48;  // 60 KiB handed to the system at a time
constexpr size_t kCommandLimit = 127;  // terminating zero included
constexpr size_t kReplyBufferSize = 1320;
constexpr int kUploadEnd = 50;
constexpr int kDone = 100;

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One receive into a zeroed buffer, read up to its first zero byte as the devices' C texts are.
long receiveReply(CTcpUpgradeLink& link, std::string& text) {
  std::array<uint8_t, kReplyBufferSize> buffer{};
  // A receive result below 1 leaves text untouched, and a reply containing a zero byte is cut at
  // that byte.
  long n = link.receive(buffer);
  if (n > 0) {
    const char* chars = reinterpret_cast<const char*>(buffer.data());
    text.assign(chars, ::strnlen(chars, static_cast<size_t>(n)));
  }
  return n;
}

class Worker {
 public:
  Worker(const TcpUpgradeRequest& request, TcpUpgradeContext& context)
      : request_(request), context_(context), link_(context.link), progress_(context.progress) {}

  int run() {
    progress_.setPhase(TcpUpgradePhase::Upload);
    progress_.set(0);
    // The steps run in the order file, size, address, socket, connection, and the first one to
    // fail decides the code.
    if (!file_.open(request_.packagePath)) return kUpgradeFileUnreadable;
    length_ = file_.size();
    if (length_ == 0) return kUpgradeFileEmpty;
    auto endpoint = CTcpUpgradeLink::resolve(request_.address, portNumber(request_.webPort));
    if (!endpoint) return kUpgradeUnresolved;
    TcpLinkTimeouts timeouts{context_.timings.connectMs, context_.timings.sendMs, context_.timings.receiveMs};
    if (!link_.create(timeouts)) return kUpgradeSocketFailed;
    if (stopped()) return kUpgradeStopped;
    if (!link_.connect(*endpoint)) return stopped() ? kUpgradeStopped : kUpgradeConnectFailed;
    return request_.variant == TcpUpgradeVariant::Plain ? runPlain() : runPrefixed();
  }

 private:
  bool stopped() const { return context_.stop.requested(); }

  int runPlain() {
    link_.send(bytesOf(upgradeCommandText(length_)));  // how much went out is not looked at
    std::string reply;
    // The command reply is only required to be non-empty; its content is not checked.
    if (receiveReply(link_, reply) < 1) return stopped() ? kUpgradeStopped : kUpgradeNoCommandReply;
    if (int r = upload(); r != kUpgradeOk) return r;
    std::string finalReply;
    if (receiveReply(link_, finalReply) < 1) return stopped() ? kUpgradeStopped : kUpgradeNoResultCode;
    int code = resultFromFinalReply(finalReply);
    if (code != kUpgradeOk) return code;
    return followReboot(plainStreamWait(request_.typeCode));
  }

  int runPrefixed() {
    std::string command = upgradeCommandText(length_);
    if (!link_.send(bytesOf(command))) return stopped() ? kUpgradeStopped : kUpgradeCommandNotSent;
    std::string reply;
    if (receiveReply(link_, reply) < 1) return stopped() ? kUpgradeStopped : kUpgradeNoCommandReply;
    uint32_t low = static_cast<uint32_t>(length_);
    // The length goes out as four little-endian bytes of its low 32 bits; for example, 0x00012345
    // is sent as 45 23 01 00.
    const std::array<uint8_t, 4> prefix = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                                           static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24)};
    link_.send(prefix);  // how much went out is not looked at
    if (int r = upload(); r != kUpgradeOk) return r;
    std::string finalReply;
    receiveReply(link_, finalReply);  // read, not evaluated
    if (request_.variant == TcpUpgradeVariant::PrefixedReboot) return followReboot(RebootWaitKind::BoundedDown);
    return followFlashing();
  }

  // Streams the package in chunks of up to 1280 bytes. Over a link with the usual 1500-byte
  // frames, one system call per chunk would cost a packet per chunk and a fraction of the link's
  // speed, so a run of chunks is handed to one gathering send; the bytes on the wire are the same.
  // A file that ends before the length announced has changed under us: the device would wait for
  // the rest.
  int upload() {
    // Each batch holds up to 48 chunks of 1280 bytes, 61440 bytes in all; for example, 100000
    // bytes go as 48 full chunks, then 30 full chunks and one chunk of 160 bytes.
    std::vector<uint8_t> batch(kChunkSize * kChunksPerSend);
    std::array<std::span<const uint8_t>, kChunksPerSend> chunks;
    uint64_t sent = 0;
    bool fileEnded = false;
    while (sent < length_ && !fileEnded) {
      if (stopped()) return kUpgradeStopped;
      size_t count = 0;
      uint64_t queued = sent;
      while (count < kChunksPerSend && queued < length_) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkSize, length_ - queued));
        uint8_t* at = batch.data() + count * kChunkSize;
        size_t n = file_.read(std::span<uint8_t>(at, want));
        // A read of 0 means the file ended early. The chunks already queued are still sent, then
        // the outer loop exits and the result is kUpgradeChunkNotSent, because sent falls short of
        // length_.
        if (n == 0) {
          fileEnded = true;
          break;
        }
        chunks[count++] = std::span<const uint8_t>(at, n);
        queued += n;
      }
      if (count > 0 && !link_.sendChunks(std::span(chunks.data(), count)))
        return stopped() ? kUpgradeStopped : kUpgradeChunkNotSent;
      // Progress moves per chunk, but only after sendChunks has accepted the whole batch.
      for (size_t i = 0; i < count; ++i) {
        sent += chunks[i].size();
        progress_.set(uploadProgress(sent, length_));
      }
    }
    file_.close();
    return sent == length_ ? kUpgradeOk : kUpgradeChunkNotSent;
  }

  int followReboot(RebootWaitKind kind) {
    CIcmpEchoProbe ownEcho;
    // Without an injected probe, a local ICMP probe is used for the duration of this call.
    IEchoProbe& echo = context_.echo ? *context_.echo : ownEcho;
    switch (runRebootWait(kind, request_.address, echo, progress_, context_.stop, context_.timings)) {
      case WaitOutcome::Stopped:
        return kUpgradeStopped;
      case WaitOutcome::Stalled:
        return kUpgradeNeverWentDown;
      case WaitOutcome::Ended:
        break;
    }
    progress_.set(kDone);
    // 100 is shown during the final pause, and success is returned only after that pause.
    if (!context_.stop.sleepFor(context_.timings.finalPauseMs)) return kUpgradeStopped;
    return kUpgradeOk;
  }

  int followFlashing() {
    CHttpRequest ownClient;
    CHttpRequest& http = context_.http ? *context_.http : ownClient;
    progress_.set(kUploadEnd);
    ProgressPollTarget target{request_.address, request_.webPort, request_.user, request_.password};
    switch (runProgressPoll(target, http, progress_, context_.stop, context_.timings)) {
      case PollOutcome::Stopped:
        return kUpgradeStopped;
      case PollOutcome::Stalled:
        return kUpgradeProgressStalled;
      case PollOutcome::Completed:
        break;
    }
    return kUpgradeOk;
  }

  const TcpUpgradeRequest& request_;
  TcpUpgradeContext& context_;
  CTcpUpgradeLink& link_;
  CTcpUpgradeProgress& progress_;
  CPackageFile file_;
  uint64_t length_ = 0;
};

}  // namespace

std::string upgradeCommandText(uint64_t packageLength) {
  char text[kCommandLimit];
  // Only the low 32 bits of the length are printed; for example, a length of 5000 gives "@5000@".
  std::snprintf(text, sizeof text, "CMD:UPGRADE MCTP/1.0 CS\n@%u@\nEND\n",
                static_cast<unsigned>(static_cast<uint32_t>(packageLength)));
  return text;
}

int resultFromFinalReply(std::string_view reply) {
  // The code is the text between the first two '@' signs: "@0@" gives 0, "@-3@" gives -3, and
  // "@12x@" gives 12, since strtol stops at the first non-digit.
  size_t first = reply.find('@');
  if (first == std::string_view::npos || reply.find('@', first + 1) == std::string_view::npos)
    return kUpgradeNoResultCode;
  std::string number(reply.substr(first + 1, reply.find('@', first + 1) - first - 1));
  const char* begin = number.c_str();
  char* end = nullptr;
  errno = 0;
  long code = std::strtol(begin, &end, 10);
  // "@@" or "@OK@" carries no code; a code that does not fit is no code either.
  if (end == begin || errno == ERANGE || code < INT_MIN || code > INT_MAX) return kUpgradeNoResultCode;
  return static_cast<int>(code);
}

long portNumber(const std::string& text) {
  errno = 0;
  // No end pointer is checked, so "abc" gives 0; only an out-of-range number gives -1.
  long port = std::strtol(text.c_str(), nullptr, 10);
  return errno == ERANGE ? -1 : port;
}

int runTcpUpgradeWorker(const TcpUpgradeRequest& request, TcpUpgradeContext& context) {
  int result = Worker(request, context).run();
  // The link is closed whatever the result, stops included.
  context.link.close();
  return result;
}

CTcpUpgrade::~CTcpUpgrade() {
  requestStop();
  join();
}

bool CTcpUpgrade::start(TcpUpgradeRequest request, ProgressSink onProgress, CompletionSink onFinished,
                        UpgradeTimings timings, std::shared_ptr<IEchoProbe> echo, std::shared_ptr<CHttpRequest> http) {
  {
    std::lock_guard guard(lock_);
    // A running upgrade refuses the new start, while a finished one is joined below before its
    // state is reset.
    if (running_) return false;
  }
  join();
  stop_.reset();
  progress_.reset(std::move(onProgress));
  std::lock_guard guard(lock_);
  completion_.reset();
  running_ = true;
  // The request, sink and timings are copied into the thread, and the shared pointers keep any
  // injected probe and HTTP client alive for the whole run.
  worker_ = std::thread([this, request = std::move(request), onFinished = std::move(onFinished), timings, echo, http] {
    TcpUpgradeContext context{progress_, stop_, link_, timings, echo.get(), http.get()};
    int result = runTcpUpgradeWorker(request, context);
    progress_.setPhase(TcpUpgradePhase::Done);
    TcpUpgradeCompletion done;
    done.variant = request.variant;
    done.result = result;
    done.stopped = stop_.requested();
    // A stopped run gets an empty message whatever its result code.
    done.message = done.stopped ? "" : upgradeResultMessage(result);
    {
      std::lock_guard finished(lock_);
      completion_ = done;
      running_ = false;
    }
    if (onFinished) onFinished(done);
  });
  return true;
}

bool CTcpUpgrade::running() const {
  std::lock_guard guard(lock_);
  return running_;
}

std::optional<TcpUpgradeCompletion> CTcpUpgrade::completion() const {
  std::lock_guard guard(lock_);
  return completion_;
}

void CTcpUpgrade::requestStop() {
  stop_.request();
  // Besides setting the flag, the link is aborted; the worker checks the flag after a failed link
  // call to tell a stop apart from a failure.
  link_.abort();
}

void CTcpUpgrade::join() {
  // Joining is skipped when called from the worker's own thread, as when the object is destroyed
  // from onFinished, because a thread cannot join itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

}  // namespace telvane
