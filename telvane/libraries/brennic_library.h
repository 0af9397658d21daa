#pragma once
// Brennic as the upgrade uses it: BRN_OpenServer, the message callback that asks for the device's
// description, BRN_UpdateServer with a progress callback, BRN_CloseServer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "telvane/outside/brennic.h"
#include "telvane/upgrade/upgrade_interfaces.h"

namespace telvane {

class CBrennicLibrary : public IBrennicUpgrade {
 public:
  CBrennicLibrary() = default;
  // Closes the servers still open: their callbacks hold this adapter's progress receivers.
  ~CBrennicLibrary() override;
  CBrennicLibrary(const CBrennicLibrary&) = delete;
  CBrennicLibrary& operator=(const CBrennicLibrary&) = delete;

  BrennicServer openServer(const BrennicLogin& login) override;
  int registerMessageCallback(BrennicServer server) override;
  int updateServer(BrennicServer server, const std::string& ansiPackagePath,
                   std::function<void(int percent, bool ended)> progress) override;
  void closeServer(BrennicServer server) override;

  // The message callback: asks for the description of the server it is called for and ignores it.
  static void messageCallback(int32_t server, int32_t message, int32_t value, const char* text, int32_t textLength,
                              void* context);
  // The progress callback: hands the record's percentage and ended flag to the receiver in
  // `context`.
  static void progressCallback(int32_t server, const BRN_UpdateProgress* progress, void* context);

 private:
  struct ProgressReceiver {
    std::function<void(int, bool)> progress;
  };
  std::mutex lock_;
  std::set<BrennicServer> open_;
  // The receivers of each server's updates; freed when the server is closed, after which the
  // library calls none of them.
  std::map<BrennicServer, std::vector<std::unique_ptr<ProgressReceiver>>> receivers_;
};

}  // namespace telvane
