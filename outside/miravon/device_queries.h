#pragma once
// Device-management requests of the ONVIF device service and the readers of their answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace miravon {

struct Credentials {
  std::string user;
  std::string password;
};

// A SOAP 1.2 request whose body is <tds:{operation}/> (or the given inner XML), with a
// UsernameToken header when credentials are given.
std::string buildDeviceRequest(std::string_view operation, const std::optional<Credentials>& credentials,
                               std::string_view bodyInnerXml = {});
// The SOAP action of a device-service operation.
std::string deviceAction(std::string_view operation);

struct NetworkInterfaceInfo {
  std::string token;
  std::string mac;  // compact upper-case hex, empty if not given
  bool enabled = true;
  bool dhcp = false;
  std::optional<uint32_t> address;
  std::optional<int> prefixLength;
};

// nullopt for a fault or an answer of another kind.
std::optional<std::vector<NetworkInterfaceInfo>> parseNetworkInterfaces(std::string_view text);
// The first IPv4 gateway; nullopt for a fault, another answer or no IPv4 gateway.
std::optional<uint32_t> parseDefaultGateway(std::string_view text);
// The interface that carries `address`, else the first enabled one with an IPv4 address.
std::optional<NetworkInterfaceInfo> interfaceFor(const std::vector<NetworkInterfaceInfo>& list, uint32_t address);

// DNS servers (manual and from DHCP), IPv4 only.
std::optional<std::vector<uint32_t>> parseDns(std::string_view text);

}  // namespace miravon
