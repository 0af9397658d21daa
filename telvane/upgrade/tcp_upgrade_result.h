#pragma once
// Result codes of a TCP upgrade worker, and what the user is told for each.
#include <string_view>

namespace telvane {

namespace tcp_upgrade_result {
inline constexpr int kSuccess = 0;
inline constexpr int kFileUnreadable = 102;
inline constexpr int kFileEmpty = 103;
inline constexpr int kAddressUnresolved = 201;
inline constexpr int kSocketSetupFailed = 202;
inline constexpr int kConnectTimedOut = 203;
inline constexpr int kNoCommandReply = 204;
inline constexpr int kChunkSendIncomplete = 205;
inline constexpr int kCommandSendIncomplete = 206;
inline constexpr int kFinalReplyWithoutCode = 400;
// Ours, not a worker's: the worker thread could not be started.
inline constexpr int kWorkerNotStarted = -1;
}  // namespace tcp_upgrade_result

// The message box text a worker result ends with: empty for success, "Upload file failed!" for
// every other code, the device's own result codes included.
std::string_view tcpUpgradeResultMessage(int result);

// What went wrong, for traces and the command line; codes that are not ours are the device's.
std::string_view tcpUpgradeResultMeaning(int result);

}  // namespace telvane
