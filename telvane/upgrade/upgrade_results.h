#pragma once
// Result codes of a TCP upgrade worker, and what the user is told about them.
#include <cstdint>

namespace telvane {

inline constexpr int kUpgradeOk = 0;
inline constexpr int kUpgradeFileUnreadable = 102;  // the package cannot be opened for reading
inline constexpr int kUpgradeFileEmpty = 103;       // the package is empty
inline constexpr int kUpgradeUnresolved = 201;      // the device address or port cannot be resolved
inline constexpr int kUpgradeSocketFailed = 202;    // no socket, or its timeouts cannot be set
inline constexpr int kUpgradeConnectFailed = 203;   // no connection within the connect timeout
inline constexpr int kUpgradeNoCommandReply = 204;  // the device did not answer the command
inline constexpr int kUpgradeChunkNotSent = 205;    // a package chunk was not sent completely
inline constexpr int kUpgradeCommandNotSent = 206;  // the command was not sent completely
inline constexpr int kUpgradeNoResultCode = 400;    // plain stream: final reply missing or without code
// Our own bounds on the phases after the upload, which would otherwise wait forever.
inline constexpr int kUpgradeProgressStalled = 207;  // flashing progress did not move for too long
inline constexpr int kUpgradeNeverWentDown = 208;    // the device kept answering ping for too long
inline constexpr int kUpgradeStopped = 209;          // the worker was stopped before its end
// Any other non-zero code of the plain stream is the code the device itself reported.

inline constexpr const char* kUploadFailedText = "Upload file failed!";

// The message box text for a worker's result: none for success, "Upload file failed!" for every
// failure.
inline const char* upgradeResultMessage(int result) { return result == kUpgradeOk ? "" : kUploadFailedText; }

}  // namespace telvane
