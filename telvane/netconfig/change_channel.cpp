/*
 * Implements the real change channel. OldModify and Modify are built in wire format and broadcast
 * on the discovery service's probe sockets without waiting for an answer. ParamModify goes through
 * a blocking exchange. The web check keeps its token in the channel.
 */
#include "telvane/netconfig/change_channel.h"

#include <mutex>

#include "telvane/discovery/discovery_service.h"

namespace telvane {

void broadcastOnProbeSockets(DiscoveryService& discovery, std::span<uint8_t> command) {
  // The probe sockets are refreshed before the socket-list lock is taken. The lock then stays held
  // for the whole broadcast, so the list cannot change while it is walked.
  discovery.refreshProbeSockets();
  std::lock_guard guard(discovery.socketListLock());
  broadcastThrough(discovery.probeSockets(), command, std::nullopt);
}

int CDiscoveryChangeChannel::verifyWebLogin(
    const WebLoginInputs& inputs, const std::function<void(const std::string& address)>& restoreAddressControl) {
  // storedToken_ is handed to the check so the channel keeps the Basic token of the latest web
  // check for storedToken().
  return VerifyWebLogin(inputs, storedToken_, restoreAddressControl);
}

void CDiscoveryChangeChannel::sendOldModify(const wire::ChangeCommandValues& values) {
  std::vector<uint8_t> command = wire::buildOldModify(values);
  broadcastOnProbeSockets(discovery_, command);
}

void CDiscoveryChangeChannel::sendModify(const wire::ChangeCommandValues& values) {
  std::vector<uint8_t> command = wire::buildModify(values);
  broadcastOnProbeSockets(discovery_, command);
}

ParamModifyResult CDiscoveryChangeChannel::exchangeParamModify(const wire::ChangeCommandValues& values) {
  // This path refreshes the query sockets, not the probe sockets. The exchange reaches the device
  // through the current address text.
  discovery_.refreshQuerySockets();
  std::vector<uint8_t> command = wire::buildParamModify(values);
  return runParamModifyExchange(command, values.currentAddressText, exchange_);
}

}  // namespace telvane
