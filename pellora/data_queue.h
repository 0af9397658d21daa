#pragma once
// CDataQueue: the bounded hand-over of one channel's frames from the network threads to its
// display thread. When it overflows it drops frames until the next H.264 key frame, so that
// decoding restarts cleanly instead of showing a broken picture.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pellora/outside/skeinery.h"

namespace pellora {

inline constexpr uint16_t kVideoCodecH264 = 96;
inline constexpr size_t kQueueCapacity = 50;

// One queued frame with its own copy of the payload.
struct FrameNode {
  uint16_t videoCodec = 0;
  uint16_t audioCodec = 0;
  uint16_t frameRate = 0;
  uint16_t subtype = 0;
  uint16_t kind = 0;
  uint32_t timeStamp = 0;
  std::vector<uint8_t> payload;
  int32_t length() const { return static_cast<int32_t>(payload.size()); }
};
using FrameNodePtr = std::unique_ptr<FrameNode>;

class CDataQueue : public Skein::CMutex {
 public:
  explicit CDataQueue(size_t capacity = kQueueCapacity) : capacity_(capacity) {}
  ~CDataQueue() { Clear(); }

  // Takes the node (also when it drops it). Returns true when it was queued.
  bool InputDataToQueue(FrameNodePtr node);
  // The oldest node, or nullptr when the queue is empty.
  FrameNodePtr OutputDataFromQueue();
  void Clear();
  size_t size() const { return size_.load(std::memory_order_relaxed); }
  bool waitingForKeyFrame() const { return waitingForKeyFrame_.load(); }

 private:
  const size_t capacity_;
  const bool dropOnOverflow_ = true;
  std::deque<FrameNodePtr> nodes_;
  // Read without the lock to skip an empty queue cheaply; exact under the lock.
  std::atomic<size_t> size_{0};
  std::atomic<bool> waitingForKeyFrame_{false};
};

// The NAL unit type of an Annex B payload with a 4-byte start code (its fifth byte); -1 when the
// payload is shorter.
int nalTypeOf(const std::vector<uint8_t>& payload);

}  // namespace pellora
