/*
 * Runs the search. The send methods refresh a socket list and broadcast a request. The receiver
 * threads wait on those sockets, copy recognised replies into queues, and post a notice to the
 * target. UI-thread decoders take one queued reply per call and turn it into a row.
 * socketListLock_ guards the socket lists and replyQueueLock_ guards the three queues.
 * receiverLoop takes the queue lock while holding the list lock, the order the header sets. In Old
 * mode the probe receiver fills oldReplyQueue_, and no query receiver runs.
 */
#include "telvane/discovery/discovery_service.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/trace.h"

namespace telvane {

namespace {
// Only the first 64 distinct sockets of a list are watched in one round; any further sockets wait
// unread.
constexpr size_t kMaxWatchedSockets = 64;
// 100 ms, which is also the pause when there is nothing to watch.
constexpr int kSelectTimeoutMicroseconds = 100000;
constexpr uint32_t kIdleSleepMs = 10;
}  // namespace

DiscoveryService::DiscoveryService(SearchMode mode, IMessageTarget& target, AddressSource addresses)
    : mode_(mode),
      target_(target),
      addresses_(std::move(addresses)),
      probeReceiver_{mode == SearchMode::Old ? wire::ReplyPath::Old : wire::ReplyPath::Probe, &probeSockets_,
                     mode == SearchMode::Old ? &oldReplyQueue_ : &replyQueue_, WM_APP_REPLY},
      queryReceiver_{wire::ReplyPath::Param, &querySockets_, &paramReplyQueue_, WM_APP_PARAM_REPLY} {}

DiscoveryService::~DiscoveryService() { teardown(); }

void DiscoveryService::start() {
  // The flags are cleared before the thread starts, so the loop begins running and stopReceivers
  // later waits on a fresh exit flag.
  probeReceiver_.stop = 0;
  probeReceiver_.exited = 0;
  probeThread_ = std::thread([this] { receiverLoop(probeReceiver_); });
  if (mode_ == SearchMode::New) {
    queryReceiver_.stop = 0;
    queryReceiver_.exited = 0;
    // Stays true after the thread is joined, so queryReceiverStarted still reports true after a
    // stop.
    queryStarted_ = true;
    queryThread_ = std::thread([this] { receiverLoop(queryReceiver_); });
  }
}

void DiscoveryService::stopReceivers() {
  auto stopReceiver = [](Receiver& r, std::thread& t) {
    // A thread that never started, or was already joined, is skipped; that is what makes repeated
    // calls harmless.
    if (!t.joinable()) return;
    r.stop = 1;
    while (r.exited == 0) platform::sleepMs(kIdleSleepMs);
    t.join();
  };
  stopReceiver(probeReceiver_, probeThread_);
  stopReceiver(queryReceiver_, queryThread_);
}

void DiscoveryService::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  // Threads stop before any socket is closed, so no receiver waits or reads on a handle being
  // closed.
  stopReceivers();
  {
    std::lock_guard guard(socketListLock_);
    for (SocketList* list : {&probeSockets_, &querySockets_})
      for (SocketEntry& e : *list) {
        platform::closeSocket(e.socket);
        e.socket = platform::kInvalidSocket;
      }
  }
  // The queue lock is taken only after the socket lock has been released.
  std::lock_guard guard(replyQueueLock_);
  replyQueue_.clear();
  oldReplyQueue_.clear();
  paramReplyQueue_.clear();
}

void DiscoveryService::refreshProbeSockets() {
  std::lock_guard guard(socketListLock_);
  refreshSocketList(probeSockets_, addresses_);
}

void DiscoveryService::refreshQuerySockets() {
  std::lock_guard guard(socketListLock_);
  refreshSocketList(querySockets_, addresses_);
}

void DiscoveryService::sendOldProbe() {
  // refreshProbeSockets takes socketListLock_ itself, and std::mutex is not recursive. The refresh
  // must therefore finish before the guard below is taken.
  refreshProbeSockets();
  std::vector<uint8_t> request = wire::buildOldProbe();
  std::lock_guard guard(socketListLock_);
  broadcastThrough(probeSockets_, request, wire::old_probe::kAddress);
}

void DiscoveryService::sendProbe() {
  refreshProbeSockets();
  std::vector<uint8_t> request = wire::buildProbe();
  std::lock_guard guard(socketListLock_);
  broadcastThrough(probeSockets_, request, wire::probe::kAddress);
}

void DiscoveryService::sendParamQuery() {
  platform::trace("Search...");
  refreshQuerySockets();
  std::vector<uint8_t> request = wire::buildParamQuery();
  std::lock_guard guard(socketListLock_);
  broadcastThrough(querySockets_, request, std::nullopt);
}

std::deque<ReplyBuffer>& DiscoveryService::queueFor(wire::ReplyPath path) {
  switch (path) {
    case wire::ReplyPath::Old:
      return oldReplyQueue_;
    case wire::ReplyPath::Probe:
      return replyQueue_;
    case wire::ReplyPath::Param:
      return paramReplyQueue_;
  }
  // Reached only for a value outside the three enumerators; it falls back to the probe queue.
  return replyQueue_;
}

size_t DiscoveryService::queueSize(wire::ReplyPath path) {
  std::lock_guard guard(replyQueueLock_);
  return queueFor(path).size();
}

void DiscoveryService::receiverLoop(Receiver& r) {
  // Each datagram is read into a buffer of the path's full reply size, and that is also the size
  // of each queued copy.
  const size_t size = wire::replySize(r.path);
  std::vector<uint8_t> buffer(size, 0);
  std::vector<platform::SocketHandle> watched;
  std::vector<platform::SocketHandle> ready;
  while (r.stop == 0) {
    watched.clear();
    {
      std::lock_guard guard(socketListLock_);
      for (const SocketEntry& e : *r.sockets) {
        if (e.socket == platform::kInvalidSocket) continue;
        // Sockets that appear twice are watched once.
        if (std::find(watched.begin(), watched.end(), e.socket) != watched.end()) continue;
        if (watched.size() == kMaxWatchedSockets) break;
        watched.push_back(e.socket);
      }
    }
    int readyCount = 0;
    if (watched.empty()) {
      // Nothing to watch yet: behave like a select that timed out.
      platform::sleepMs(static_cast<uint32_t>(kSelectTimeoutMicroseconds / 1000));
    } else {
      readyCount = platform::waitReadable(watched, kSelectTimeoutMicroseconds, ready);
    }
    // A wait error (negative count) is treated like a timeout.
    if (readyCount <= 0) {
      size_t pending;
      {
        std::lock_guard guard(replyQueueLock_);
        pending = r.queue->size();
      }
      // A non-empty queue after an idle round means the decoders have not drained it, so the
      // notice is posted again with false.
      if (pending > 0) target_.post(Message::replyNotice(r.message, false));  // reminder for a lost notification
      platform::sleepMs(kIdleSleepMs);
      continue;
    }
    // The lock is held for the whole receive pass, so a refresh cannot replace entries partway
    // through.
    std::lock_guard guard(socketListLock_);
    size_t handled = 0;
    for (SocketEntry& e : *r.sockets) {
      if (e.socket == platform::kInvalidSocket) continue;
      if (std::find(ready.begin(), ready.end(), e.socket) == ready.end()) continue;
      platform::ReceiveResult got = platform::receiveFrom(e.socket, buffer);
      if (got.status == platform::ReceiveStatus::Error) {
        // Retired until the next refresh replaces it. The socket is closed now so that its
        // number cannot come back as another entry's socket. An oversized datagram is no reply of
        // this kind: it is dropped below and the socket keeps serving.
        platform::closeSocket(e.socket);
        e.socket = platform::kInvalidSocket;
      } else if (got.status == platform::ReceiveStatus::Ok && got.length > 0 &&
                 wire::recognizeReply(r.path, std::span(buffer.data(), got.length))) {
        // If allocation fails, this reply is dropped and the loop goes on.
        ReplyBuffer copy(new (std::nothrow) uint8_t[size]);
        if (copy) {
          // Bytes past a short datagram are zero rather than a previous reply's leftovers.
          std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got.length), buffer.end(), uint8_t{0});
          std::memcpy(copy.get(), buffer.data(), size);
          {
            std::lock_guard queueGuard(replyQueueLock_);
            r.queue->push_back(std::move(copy));
          }
          target_.post(Message::replyNotice(r.message, true));
        }
      }
      // Scanning stops once as many entries as there were ready sockets have been handled.
      if (++handled == ready.size()) break;
    }
  }
  // stopReceivers waits on this flag before joining.
  r.exited = 1;
}

ReplyBuffer DiscoveryService::takeFront(wire::ReplyPath path) {
  std::lock_guard guard(replyQueueLock_);
  auto& q = queueFor(path);
  // An empty queue yields nullptr, so the decoder calls that follow do nothing.
  if (q.empty()) return nullptr;
  ReplyBuffer b = std::move(q.front());
  q.pop_front();
  return b;
}

void DiscoveryService::decodeOldReply(IDeviceList& list) {
  // The buffer is freed when this statement ends, after the decoder has run.
  if (ReplyBuffer b = takeFront(wire::ReplyPath::Old)) decodeOldReplyBuffer(b.get(), list);
}

void DiscoveryService::decodeProbeReply(IDeviceList& list) {
  // Only the New-layout decoders receive the shared-address rule; the Old decoder always merges by
  // address.
  if (ReplyBuffer b = takeFront(wire::ReplyPath::Probe)) decodeProbeReplyBuffer(b.get(), list, sharedAddressRows_);
}

void DiscoveryService::decodeParamReply(IDeviceList& list) {
  if (ReplyBuffer b = takeFront(wire::ReplyPath::Param)) decodeParamReplyBuffer(b.get(), list, sharedAddressRows_);
}

void DiscoveryService::decodeReply(IDeviceList& list) {
  if (mode_ == SearchMode::Old)
    decodeOldReply(list);
  else
    decodeProbeReply(list);
}

}  // namespace telvane
