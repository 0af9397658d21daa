/*
 * Turns Miravon's search messages into calls of the caller's search callback. A found device is
 * copied byte by byte into a zeroed OnvifResult, and the end of the search is reported as a null
 * record. The SearchContext arrives through Miravon's context pointer and supplies the caller's
 * callback and user value, so it must stay alive for the whole search. The static asserts pin both
 * record layouts, which is what lets the byte offsets below stand in for field names.
 */
#include "pellora/search_bridge.h"

#include <cstddef>
#include <cstring>

#include "pellora/outside/miravon.h"

namespace pellora {

// If any field moved, the offset constants below would copy the wrong bytes; these checks stop the
// build instead.
static_assert(sizeof(OnvifResult) == 1192);
static_assert(offsetof(OnvifResult, reserved0) == 0);
static_assert(offsetof(OnvifResult, recordType) == 4);
static_assert(offsetof(OnvifResult, mac) == 8);
static_assert(offsetof(OnvifResult, netmask) == 24);
static_assert(offsetof(OnvifResult, gateway) == 40);
static_assert(offsetof(OnvifResult, deviceName) == 56);
static_assert(offsetof(OnvifResult, addressBlock) == 120);
static_assert(offsetof(OnvifResult, httpPort) == 1144);
static_assert(offsetof(OnvifResult, dns) == 1148);
static_assert(offsetof(OnvifResult, channelCount) == 1180);
static_assert(offsetof(OnvifResult, dhcpEnabled) == 1184);
static_assert(offsetof(OnvifResult, reserved1) == 1185);
static_assert(offsetof(OnvifResult, carried) == 1188);

// Miravon's record must match OnvifResult in size and at every copied offset, because
// buildSearchResult copies the same byte ranges from one to the other; Miravon's searchId lands in
// the carried word.
static_assert(sizeof(QvDeviceRecord) == sizeof(OnvifResult));
static_assert(offsetof(QvDeviceRecord, netmask) == offsetof(OnvifResult, netmask));
static_assert(offsetof(QvDeviceRecord, addressBlock) == offsetof(OnvifResult, addressBlock));
static_assert(offsetof(QvDeviceRecord, httpPort) == offsetof(OnvifResult, httpPort));
static_assert(offsetof(QvDeviceRecord, searchId) == offsetof(OnvifResult, carried));

namespace {

constexpr int32_t kSearchResultType = 900;
constexpr size_t kMaskOffset = 24;
// One 32-byte copy covers netmask (24..39) and gateway (40..55), which sit back to back.
constexpr size_t kMaskAndGatewayWidth = 32;
constexpr size_t kNameOffset = 56;
constexpr size_t kNameWidth = 64;
constexpr size_t kAddressOffset = 120;
constexpr size_t kAddressWidth = 1024;
constexpr size_t kPortOffset = 1144;
constexpr size_t kCarriedOffset = 1188;

void copyAt(const unsigned char* from, unsigned char* to, size_t offset, size_t width) {
  std::memcpy(to + offset, from + offset, width);
}

}  // namespace

void buildSearchResult(const void* miravonRecord, OnvifResult& out) {
  // Zeroing first leaves mac, dns, channel count, the DHCP flag and both reserved fields at 0,
  // since none of them is copied.
  std::memset(&out, 0, sizeof out);
  out.recordType = kSearchResultType;
  // miravonRecord must point to at least 1192 readable bytes: the last copy reads offsets
  // 1188..1191.
  const auto* from = static_cast<const unsigned char*>(miravonRecord);
  auto* to = reinterpret_cast<unsigned char*>(&out);
  copyAt(from, to, kMaskOffset, kMaskAndGatewayWidth);
  copyAt(from, to, kNameOffset, kNameWidth);
  copyAt(from, to, kAddressOffset, kAddressWidth);
  copyAt(from, to, kPortOffset, sizeof(int32_t));
  copyAt(from, to, kCarriedOffset, sizeof(int32_t));
}

int32_t bridgeSearchCallback(int32_t /*ignored*/, int32_t type, void** record, void* context) {
  const auto* search = static_cast<const SearchContext*>(context);
  // With no context or callback there is nobody to tell; Miravon still gets 0.
  if (!search || !search->callback) return 0;
  if (type == QV_SEARCH_ENDED) {
    search->callback(nullptr, search->user);
  } else if (type == QV_SEARCH_DEVICE_FOUND) {
    // A found-device message without a record carries nothing to report.
    if (!record || !*record) return 0;
    // result lives in this stack frame, so the caller's callback must copy whatever it keeps
    // before it returns.
    OnvifResult result;
    buildSearchResult(*record, result);
    search->callback(&result, search->user);
  }
  // Every path returns 0; message types other than the two handled are ignored.
  return 0;
}

}  // namespace pellora
