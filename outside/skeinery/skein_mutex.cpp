/*
 * Backs CMutex with a heap-held std::mutex; Lock and Unlock forward to it directly.
 */
#include <mutex>

#include "pellora/outside/skeinery.h"

namespace Skein {

struct CMutex::State {
  std::mutex mutex;
};

CMutex::CMutex() : state_(new State) {}
CMutex::~CMutex() { delete state_; }
void CMutex::Lock() { state_->mutex.lock(); }
void CMutex::Unlock() { state_->mutex.unlock(); }

}  // namespace Skein
