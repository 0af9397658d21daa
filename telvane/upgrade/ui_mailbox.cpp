/*
 * Posting goes through the poster only while the mailbox is open, and each queued task checks the
 * closed flag again on the user-interface thread before it runs.
 */
#include "telvane/upgrade/ui_mailbox.h"

namespace telvane {

std::shared_ptr<CUiMailbox> CUiMailbox::create(Poster poster) {
  return std::shared_ptr<CUiMailbox>(new CUiMailbox(std::move(poster)));
}

void CUiMailbox::post(std::function<void()> task) {
  std::lock_guard guard(lock_);
  if (closed_ || !poster_) return;
  // The task holds the mailbox itself, so it stays valid even after every other owner has let go.
  poster_([self = shared_from_this(), task = std::move(task)] {
    bool closed;
    {
      std::lock_guard inner(self->lock_);
      closed = self->closed_;
    }
    if (!closed) task();
  });
}

void CUiMailbox::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  poster_ = nullptr;
}

}  // namespace telvane
