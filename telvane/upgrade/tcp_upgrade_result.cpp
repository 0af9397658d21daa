/*
 * Turns worker result codes into text: the message box text is empty only for kSuccess, and the
 * meaning names each code of this module, treating every other code as a failure the device
 * reported.
 */
#include "telvane/upgrade/tcp_upgrade_result.h"

#include "telvane/upgrade/upgrade_texts.h"

namespace telvane {

std::string_view tcpUpgradeResultMessage(int result) {
  // Any nonzero code, kWorkerNotStarted (-1) included, gives the same upload-failed text.
  return result == tcp_upgrade_result::kSuccess ? std::string_view() : upgrade_text::kUploadFailed;
}

std::string_view tcpUpgradeResultMeaning(int result) {
  using namespace tcp_upgrade_result;
  switch (result) {
    case kSuccess:
      return "success";
    case kFileUnreadable:
      return "the package file cannot be opened for reading";
    case kFileEmpty:
      return "the package file is empty";
    case kAddressUnresolved:
      return "the device address cannot be resolved";
    case kSocketSetupFailed:
      return "the socket cannot be created or its timeouts cannot be set";
    case kConnectTimedOut:
      return "the connection is not established within the connect timeout";
    case kNoCommandReply:
      return "the device sent no reply to the command";
    case kChunkSendIncomplete:
      return "a package chunk was not sent completely";
    case kCommandSendIncomplete:
      return "the command was not sent completely";
    case kFinalReplyWithoutCode:
      return "the final reply is missing or carries no result code";
    case kWorkerNotStarted:
      return "the upload thread could not be started";
    default:
      // A code such as 7 from the device's final reply has no case of its own and lands here.
      return "the device reported a failure";
  }
}

}  // namespace telvane
