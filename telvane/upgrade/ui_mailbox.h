#pragma once
// Hands work from other threads to the user-interface thread for as long as its receiver lives.
// Threads keep the mailbox (shared), never the receiver: once the receiver has closed it, nothing
// more is posted, and tasks already queued are dropped when they come up.
#include <functional>
#include <memory>
#include <mutex>

namespace telvane {

class CUiMailbox : public std::enable_shared_from_this<CUiMailbox> {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  // `poster` queues a task for the user-interface thread (any thread, never inline).
  static std::shared_ptr<CUiMailbox> create(Poster poster);

  // Any thread.
  void post(std::function<void()> task);
  // User-interface thread; after it returns the poster is not called again.
  void close();

 private:
  explicit CUiMailbox(Poster poster) : poster_(std::move(poster)) {}
  std::mutex lock_;
  Poster poster_;
  bool closed_ = false;  // written under lock_ on the user-interface thread
};

}  // namespace telvane
