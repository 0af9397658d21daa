#pragma once
// The device-side steps of the change paths that need no library: the web password check and
// the three discovery-protocol change commands.
#include <functional>
#include <string>

#include "telvane/discovery/change_wire_format.h"
#include "telvane/netconfig/param_modify_exchange.h"
#include "telvane/netconfig/web_login.h"

namespace telvane {

class DiscoveryService;

class IChangeChannel {
 public:
  virtual ~IChangeChannel() = default;
  // VerifyWebLogin: 1 accepted, 0 otherwise. `restoreAddressControl` runs for an empty password.
  virtual int verifyWebLogin(const WebLoginInputs& inputs,
                             const std::function<void(const std::string& address)>& restoreAddressControl) = 0;
  // Broadcast on every socket of ProbeSockets; no answer is awaited.
  virtual void sendOldModify(const wire::ChangeCommandValues& values) = 0;
  virtual void sendModify(const wire::ChangeCommandValues& values) = 0;
  // Sends ParamModify from a socket of its own and waits (blocking) for the device's answer.
  virtual ParamModifyResult exchangeParamModify(const wire::ChangeCommandValues& values) = 0;
  // The discovery service the broadcasts go out through, whose search can tell afterwards whether
  // a device took a change that got no answer; null for a channel without one.
  virtual DiscoveryService* discovery() { return nullptr; }
};

// Broadcasts `command` through every valid socket of ProbeSockets (refreshed first) under the
// socket-list lock, to 255.255.255.255 port 6789.
void broadcastOnProbeSockets(DiscoveryService& discovery, std::span<uint8_t> command);

// The real channel: the discovery service's sockets, the HTTP client, a temporary socket.
class CDiscoveryChangeChannel : public IChangeChannel {
 public:
  explicit CDiscoveryChangeChannel(DiscoveryService& discovery, ParamModifyExchangeOptions exchange = {})
      : discovery_(discovery), exchange_(exchange) {}
  int verifyWebLogin(const WebLoginInputs& inputs,
                     const std::function<void(const std::string& address)>& restoreAddressControl) override;
  void sendOldModify(const wire::ChangeCommandValues& values) override;
  void sendModify(const wire::ChangeCommandValues& values) override;
  ParamModifyResult exchangeParamModify(const wire::ChangeCommandValues& values) override;
  DiscoveryService* discovery() override { return &discovery_; }
  // The Basic token of the last web check.
  const std::string& storedToken() const { return storedToken_; }

 private:
  DiscoveryService& discovery_;
  ParamModifyExchangeOptions exchange_;
  std::string storedToken_;
};

}  // namespace telvane
