#pragma once
// State that the Brennic path of CUpgradeCommand shares with the login thread and the library's
// progress callback. Internal to the upgrade command's sources.
#include <atomic>

#include "telvane/upgrade/upgrade_command.h"

namespace telvane {

struct CUpgradeCommand::BrennicLoginAttempt {
  enum : int { Waiting, Succeeded, Failed, Abandoned };
  // The thread moves it from Waiting to Succeeded or Failed, the panel to Abandoned; whoever moves
  // it first decides who owns the server handle.
  std::atomic<int> state{Waiting};
  BrennicServer server = 0;  // written by the thread before it leaves Waiting
};

struct CUpgradeCommand::BrennicUpdate {
  CUpgradeProgress progress;
  std::atomic<bool> ended{false};  // the ending has been handed to the user-interface thread
  uint32_t shownVersion = 0;       // user-interface thread
};

}  // namespace telvane
