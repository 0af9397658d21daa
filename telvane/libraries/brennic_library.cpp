/*
 * Tracks the Brennic servers that are open and keeps each update's progress receiver alive until
 * its server is closed. updateServer stores a receiver per call under the server, closeServer
 * closes the server in the library before freeing them, and the destructor closes what remains.
 */
#include "telvane/libraries/brennic_library.h"

namespace telvane {

CBrennicLibrary::~CBrennicLibrary() {
  std::set<BrennicServer> open;
  {
    std::lock_guard guard(lock_);
    // Copied under the lock and closed outside it, because closeServer takes lock_ itself and
    // std::mutex is not recursive.
    open = open_;
  }
  for (BrennicServer server : open) closeServer(server);
}

void CBrennicLibrary::messageCallback(int32_t server, int32_t, int32_t, const char*, int32_t, void*) {
  BRN_ServerInfo info{};
  info.size = sizeof info;
  BRN_GetServerInfo(server, &info);
}

void CBrennicLibrary::progressCallback(int32_t, const BRN_UpdateProgress* progress, void* context) {
  auto* receiver = static_cast<ProgressReceiver*>(context);
  if (receiver == nullptr || progress == nullptr || !receiver->progress) return;
  receiver->progress(progress->percent, progress->ended != 0);
}

BrennicServer CBrennicLibrary::openServer(const BrennicLogin& login) {
  int32_t server = 0;
  BRN_OpenServer("", login.deviceAddress.c_str(), kBrennicPort, login.userName.c_str(), login.password.c_str(), &server,
                 0, 0);
  // A server of 0 is not recorded, so the destructor never closes it.
  if (server != 0) {
    std::lock_guard guard(lock_);
    open_.insert(server);
  }
  return server;
}

int CBrennicLibrary::registerMessageCallback(BrennicServer server) {
  return BRN_RegServerMsgCallback(static_cast<int32_t>(server), &CBrennicLibrary::messageCallback, nullptr);
}

int CBrennicLibrary::updateServer(BrennicServer server, const std::string& ansiPackagePath,
                                  std::function<void(int percent, bool ended)> progress) {
  auto receiver = std::make_unique<ProgressReceiver>();
  receiver->progress = std::move(progress);
  // The unique_ptr keeps the receiver's address fixed while the vector grows; it stays stored
  // until closeServer, whatever BRN_UpdateServer returns.
  ProgressReceiver* context = receiver.get();
  {
    std::lock_guard guard(lock_);
    receivers_[server].push_back(std::move(receiver));
  }
  return BRN_UpdateServer(static_cast<int32_t>(server), ansiPackagePath.c_str(), &CBrennicLibrary::progressCallback,
                          context);
}

void CBrennicLibrary::closeServer(BrennicServer server) {
  BRN_CloseServer(static_cast<int32_t>(server));
  // No callback of the server runs any more: its receivers can go.
  std::vector<std::unique_ptr<ProgressReceiver>> done;
  std::lock_guard guard(lock_);
  open_.erase(server);
  auto it = receivers_.find(server);
  if (it == receivers_.end()) return;
  done = std::move(it->second);
  receivers_.erase(it);
}

}  // namespace telvane
