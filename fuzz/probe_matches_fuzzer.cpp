// A WS-Discovery answer as Miravon's search reads it: the ProbeMatches parse, the filter that
// decides which answers count, the choice of the device service, the record that goes to the
// caller, and the row the program makes of that record.
//
// Input: the datagram's text. It answers the Probe fuzzcommon::kProbeMessageId, from 10.1.2.3.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "fuzz/xml_mutator.h"
#include "outside/miravon/answer_filter.h"
#include "outside/miravon/found_record.h"
#include "outside/miravon/onvif_text.h"
#include "outside/miravon/probe_message.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/discovery_service.h"

namespace {

constexpr uint32_t kAnswering = 0x0A010203;  // 10.1.2.3
constexpr uint32_t kThisHost = 0x7F000001;
constexpr size_t kMaxDevices = 8;

void checkTaken(const miravon::FoundDevice& found) {
  if (miravon::isThisHostAddress(found.address)) fuzzcommon::fail("a device listed on this host");
  if (auto url = miravon::parseServiceUrl(found.url)) {
    if (url->ipv4 && miravon::isThisHostAddress(*url->ipv4)) fuzzcommon::fail("a service on this host chosen");
    if (url->host == "localhost") fuzzcommon::fail("a service named localhost chosen");
  }
  QvDeviceRecord record = miravon::recordFor(found, 1);
  if (record.deviceName[sizeof record.deviceName - 1] != 0 || record.addressBlock[sizeof record.addressBlock - 1] != 0)
    fuzzcommon::fail("a record text without its terminator");
  telvane::DeviceRowStore list(telvane::columnCount(telvane::SearchMode::New));
  // Pellora hands Telvane the Miravon record as its own OnvifResult: the same 1192 bytes.
  static_assert(sizeof(OnvifResult) == sizeof record);
  OnvifResult result;
  std::memcpy(&result, &record, sizeof result);
  telvane::decodeOnvifResult(result, list);
  if (list.rowCount() != 1) fuzzcommon::fail("a found device gave no row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<miravon::ProbeMatch> matches = miravon::parseProbeMatches(text);

  miravon::CAnswerFilter filter(fuzzcommon::kProbeMessageId, kMaxDevices);
  size_t taken = 0;
  for (const miravon::ProbeMatch& m : matches) {
    if (filter.take(m, kThisHost)) fuzzcommon::fail("an answer from this host was taken");
    std::optional<miravon::FoundDevice> found = filter.take(m, kAnswering);
    if (!found) continue;
    ++taken;
    checkTaken(*found);
    if (filter.take(m, kAnswering)) fuzzcommon::fail("the same answer was taken twice");
    (void)miravon::splitList(m.types);
    (void)miravon::nameFromScopes(m.scopes);
  }
  if (taken > kMaxDevices || filter.taken() != taken) fuzzcommon::fail("the search took more devices than its bound");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  return fuzzxml::mutate(data, size, maxSize, seed);
}
