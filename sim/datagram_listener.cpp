#include "sim/datagram_listener.h"

#include <vector>

namespace sim {

void DatagramListener::start(platform::SocketHandle socket, size_t bufferSize, Handler handler) {
  socket_ = socket;
  scheduler_ = std::make_unique<ReplyScheduler>(socket_);
  stopping_ = false;
  thread_ = std::thread([this, bufferSize, handler = std::move(handler)] {
    std::vector<uint8_t> buffer(bufferSize);
    std::vector<platform::SocketHandle> ready;
    while (!stopping_) {
      platform::SocketHandle one[] = {socket_};
      if (platform::waitReadable(one, 100000, ready) <= 0) continue;  // a stop is seen within 100 ms
      auto r = platform::receiveFrom(socket_, buffer);
      if (r.status != platform::ReceiveStatus::Ok || r.length == 0) continue;
      handler(std::span<const uint8_t>(buffer.data(), r.length), r.from);
    }
  });
}

void DatagramListener::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (scheduler_) scheduler_->stop();
  scheduler_.reset();
  platform::closeSocket(socket_);
  socket_ = platform::kInvalidSocket;
}

}  // namespace sim
