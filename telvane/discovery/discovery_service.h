#pragma once
// The discovery machinery the main window owns: the two socket lists, the three reply queues,
// the receiver threads and the decoders that turn queued replies into rows.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pellora/pellora.h"
#include "telvane/command/message.h"
#include "telvane/devicelist/device_list.h"
#include "telvane/discovery/device_record.h"
#include "telvane/discovery/socket_list.h"
#include "telvane/discovery/wire_format.h"

namespace telvane {

// A queued reply copy, always of its path's full size.
using ReplyBuffer = std::unique_ptr<uint8_t[]>;

// Which listed row a New-layout reply repeats. Merged: a row with its MAC or, failing that, with
// its address. ApartByMac: a row with its MAC, compared without case (with its address only when
// the reply names no MAC), so that devices sharing one address (a delivery still on its factory
// address) are listed one by one.
enum class SharedAddressRows { Merged, ApartByMac };

class DiscoveryService {
 public:
  DiscoveryService(SearchMode mode, IMessageTarget& target, AddressSource addresses);
  ~DiscoveryService();
  DiscoveryService(const DiscoveryService&) = delete;
  DiscoveryService& operator=(const DiscoveryService&) = delete;

  SearchMode mode() const { return mode_; }

  // Starts ProbeReceiver and, in New mode, QueryReceiver.
  void start();
  // Stops the receiver threads; what they queued and posted stays. Safe to repeat.
  void stopReceivers();
  // Stops the threads, closes every socket, frees the queues. Runs at most once.
  void teardown();

  // The search requests (each refreshes its list first).
  void sendOldProbe();
  void sendProbe();
  void sendParamQuery();

  // Decoders, on the UI thread: each takes the oldest reply of its queue and adds a row when it
  // names a new device of an accepted kind. One reply per call.
  void decodeOldReply(IDeviceList& list);
  void decodeProbeReply(IDeviceList& list);
  void decodeParamReply(IDeviceList& list);
  // Message 1025 picks the Old or Probe decoder by mode.
  void decodeReply(IDeviceList& list);
  // Merged unless set otherwise; the Old layout always merges by address.
  void setSharedAddressRows(SharedAddressRows rule) { sharedAddressRows_ = rule; }

  // For the change commands that reuse the sockets, and for tests. Lock order: a thread may take
  // replyQueueLock() while holding socketListLock(), never the reverse.
  std::mutex& socketListLock() { return socketListLock_; }
  std::mutex& replyQueueLock() { return replyQueueLock_; }
  SocketList& probeSockets() { return probeSockets_; }
  SocketList& querySockets() { return querySockets_; }
  void refreshProbeSockets();
  void refreshQuerySockets();
  size_t queueSize(wire::ReplyPath path);
  bool queryReceiverStarted() const { return queryThread_.joinable() || queryStarted_; }

 private:
  struct Receiver {
    wire::ReplyPath path;
    SocketList* sockets;
    std::deque<ReplyBuffer>* queue;
    uint32_t message;
    std::atomic<int> stop{0};
    std::atomic<int> exited{0};
  };
  void receiverLoop(Receiver& r);
  ReplyBuffer takeFront(wire::ReplyPath path);
  std::deque<ReplyBuffer>& queueFor(wire::ReplyPath path);

  SearchMode mode_;
  IMessageTarget& target_;
  AddressSource addresses_;
  std::mutex socketListLock_;
  std::mutex replyQueueLock_;
  SocketList probeSockets_;
  SocketList querySockets_;
  std::deque<ReplyBuffer> replyQueue_;
  std::deque<ReplyBuffer> oldReplyQueue_;
  std::deque<ReplyBuffer> paramReplyQueue_;
  Receiver probeReceiver_;
  Receiver queryReceiver_;
  std::thread probeThread_;
  std::thread queryThread_;
  bool queryStarted_ = false;
  bool tornDown_ = false;
  SharedAddressRows sharedAddressRows_ = SharedAddressRows::Merged;
};

// Lists an ONVIF search result (New layout) unless its address is listed already.
void decodeOnvifResult(const OnvifResult& record, IDeviceList& list);

// Decoders on a buffer already taken from a queue (full reply size); exposed for tests.
void decodeOldReplyBuffer(uint8_t* reply, IDeviceList& list);
void decodeProbeReplyBuffer(uint8_t* reply, IDeviceList& list, SharedAddressRows rule = SharedAddressRows::Merged);
void decodeParamReplyBuffer(uint8_t* reply, IDeviceList& list, SharedAddressRows rule = SharedAddressRows::Merged);

}  // namespace telvane
