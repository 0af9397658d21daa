/*
 * Bounded frame queue: producers append under the CMutex lock, the consumer takes the oldest node,
 * and an overflow switches to dropping H.264 frames until an IDR frame arrives.
 */
#include "pellora/data_queue.h"

#include "pellora/pellora_log.h"

namespace pellora {

// Masks the low five bits of the byte after a 4-byte start code; type 5 is an IDR slice.
int nalTypeOf(const std::vector<uint8_t>& payload) { return payload.size() < 5 ? -1 : payload[4] & 0x1F; }

bool CDataQueue::InputDataToQueue(FrameNodePtr node) {
  if (!node) return false;
  Lock();
  bool queued = false;
  // A full queue drops the node and starts the key-frame wait. While waiting, H.264 frames other
  // than type 5 are dropped, but frames of other codecs still pass.
  if (nodes_.size() >= capacity_) {
    if (dropOnOverflow_) waitingForKeyFrame_ = true;
  } else if (waitingForKeyFrame_ && node->videoCodec == kVideoCodecH264) {
    if (nalTypeOf(node->payload) == 5) {
      waitingForKeyFrame_ = false;
      queued = true;
    }
  } else {
    queued = true;
  }
  const bool overflow = !queued && nodes_.size() >= capacity_;
  if (queued) {
    nodes_.push_back(std::move(node));
    size_ = nodes_.size();
  }
  Unlock();
  // The dropped node (if any) is freed here, outside the lock.
  if (overflow) logLine("CDataQueue::InputDataToQueue", 1, "数据队列满了，丢包等待下一个关键帧！\n");
  return queued;
}

FrameNodePtr CDataQueue::OutputDataFromQueue() {
  // The unlocked size check lets an empty poll return without locking; a stale nonzero value is
  // checked again under the lock.
  if (size_.load(std::memory_order_relaxed) == 0) return nullptr;
  Lock();
  FrameNodePtr node;
  if (!nodes_.empty()) {
    node = std::move(nodes_.front());
    nodes_.pop_front();
    size_ = nodes_.size();
  }
  Unlock();
  return node;
}

void CDataQueue::Clear() {
  // Nodes are moved out under the lock and freed when gone leaves scope, after Unlock.
  std::deque<FrameNodePtr> gone;
  Lock();
  gone.swap(nodes_);
  size_ = 0;
  Unlock();
}

}  // namespace pellora
