// Every SOAP answer Miravon reads from a device (search settings queries, session reads, the
// answers to changes, faults), run through all of its readers, then into the search record and
// the row the program makes of it.
//
// Input: the answer's text as the HTTP body delivered it.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "fuzz/xml_mutator.h"
#include "outside/miravon/answer_filter.h"
#include "outside/miravon/device_queries.h"
#include "outside/miravon/found_record.h"
#include "outside/miravon/onvif_text.h"
#include "outside/miravon/session_requests.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/discovery_service.h"

namespace {

constexpr uint32_t kDeviceAddress = 0x0A010203;  // 10.1.2.3

void readersOfTheSearch(std::string_view text) {
  miravon::FoundDevice found;
  found.address = kDeviceAddress;
  found.url = "http://10.1.2.3/onvif/device_service";
  found.port = 80;
  found.match.scopes = "onvif://www.onvif.org/name/Camera";
  QvDeviceRecord record = miravon::recordFor(found, 1);
  miravon::applyInterfacesAnswer(record, text, kDeviceAddress);
  miravon::applyGatewayAnswer(record, text);
  for (const char* field : {record.mac, record.netmask, record.gateway})
    if (::strnlen(field, 16) == 16) fuzzcommon::fail("a record text without its terminator");
  if (record.dhcpEnabled > 1) fuzzcommon::fail("DHCP flag other than 0 or 1");
  telvane::DeviceRowStore list(telvane::columnCount(telvane::SearchMode::New));
  // Pellora hands Telvane the Miravon record as its own OnvifResult: the same 1192 bytes.
  static_assert(sizeof(OnvifResult) == sizeof record);
  OnvifResult result;
  std::memcpy(&result, &record, sizeof result);
  telvane::decodeOnvifResult(result, list);
  if (list.rowCount() != 1) fuzzcommon::fail("a found device gave no row");
}

void readersOfASession(std::string_view text) {
  if (auto interfaces = miravon::parseNetworkInterfaces(text)) {
    for (const auto& i : *interfaces)
      if (i.prefixLength) (void)miravon::maskFromPrefixLength(*i.prefixLength);
    (void)miravon::interfaceFor(*interfaces, kDeviceAddress);
  }
  (void)miravon::parseDefaultGateway(text);
  (void)miravon::parseDns(text);
  const std::optional<miravon::FaultInfo> fault = miravon::parseFault(text);
  if (miravon::isAuthorizationFault(text) && !fault) fuzzcommon::fail("an authorization fault that is no fault");
  if (fault && miravon::isAnswer(text, "GetDeviceInformationResponse")) fuzzcommon::fail("a fault taken for an answer");
  (void)miravon::parseSystemDateAndTime(text);
  (void)miravon::parseDeviceInformation(text);
  if (auto services = miravon::parseCapabilities(text)) (void)miravon::parseServiceUrl(services->media);
  (void)miravon::parseServices(text);
  (void)miravon::parseNetworkProtocols(text);
  (void)miravon::parseRebootNeeded(text);
  if (auto scopes = miravon::parseScopes(text)) (void)miravon::nameFromScopes(*scopes);
  (void)miravon::parseProfileTokens(text);
}

// Short device texts read outside XML (UsernameToken dates, URLs, MAC texts, percent escapes).
void readersOfSmallTexts(std::string_view text) {
  std::string_view head = text.substr(0, 256);
  if (auto t = miravon::parseCreated(head); t && *t >= 0 && *t < 253402300800) {
    if (miravon::parseCreated(miravon::createdText(*t)) != *t) fuzzcommon::fail("a date does not read back");
  }
  (void)miravon::parseServiceUrl(head);
  (void)miravon::chooseServiceUrl(head, kDeviceAddress);
  (void)miravon::percentDecode(head);
  std::string mac = miravon::compactMac(head);
  if (!mac.empty() && mac.size() != 12) fuzzcommon::fail("a MAC text of the wrong length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  readersOfTheSearch(text);
  readersOfASession(text);
  readersOfSmallTexts(text);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  return fuzzxml::mutate(data, size, maxSize, seed);
}
