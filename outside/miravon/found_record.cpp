/*
 * Turns a device found by a search into a QvDeviceRecord and then fills in its network fields from
 * later query answers. recordFor must come first, because it zero-fills the record. The apply
 * functions overwrite only the fields their answer yields, so an answer that cannot be parsed
 * leaves those fields empty.
 */
#include "outside/miravon/found_record.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "outside/miravon/device_queries.h"
#include "platform/ipv4.h"

namespace miravon {

namespace {

// Copies at most width - 1 bytes and always adds a terminator, so overlong text is cut; width must
// be at least 1.
void copyText(char* field, size_t width, const std::string& text) {
  size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

QvDeviceRecord recordFor(const FoundDevice& found, int32_t searchId) {
  QvDeviceRecord r{};
  r.recordType = QV_SEARCH_DEVICE_FOUND;
  r.searchId = searchId;
  r.httpPort = found.port;
  copyText(r.deviceName, sizeof r.deviceName, nameFromScopes(found.match.scopes));
  std::string ip = platform::formatIpv4(found.address);
  copyText(r.addressBlock, sizeof r.addressBlock, ip);
  if (ip.size() + 1 < sizeof r.addressBlock)
    copyText(r.addressBlock + ip.size() + 1, sizeof r.addressBlock - ip.size() - 1, found.url);
  return r;
}

void applyInterfacesAnswer(QvDeviceRecord& r, std::string_view answer, uint32_t address) {
  auto list = parseNetworkInterfaces(answer);
  if (!list) return;
  auto chosen = interfaceFor(*list, address);
  if (!chosen) return;
  if (chosen->prefixLength)
    if (auto mask = maskFromPrefixLength(*chosen->prefixLength))
      copyText(r.netmask, sizeof r.netmask, platform::formatIpv4(*mask));
  copyText(r.mac, sizeof r.mac, chosen->mac);
  r.dhcpEnabled = chosen->dhcp ? 1 : 0;
}

void applyGatewayAnswer(QvDeviceRecord& r, std::string_view answer) {
  if (auto gateway = parseDefaultGateway(answer)) copyText(r.gateway, sizeof r.gateway, platform::formatIpv4(*gateway));
}

}  // namespace miravon
