#pragma once
// The ONVIF search between Miravon and the caller: the search context behind a search handle and
// the callback through which Miravon's results become OnvifResult records.
#include <cstdint>

#include "pellora/pellora.h"

namespace pellora {

struct SearchContext {
  ZT_NET_SearchCallback callback = nullptr;
  void* user = nullptr;
  int32_t searchId = 0;
};

// Builds the caller's record from Miravon's device record (laid out at the same offsets): type
// 900, mask, gateway, name, address block, port and the word at 1188 copied; the rest zero.
void buildSearchResult(const void* miravonRecord, OnvifResult& out);

// Given to Miravon as the search callback; `context` is the SearchContext.
int32_t bridgeSearchCallback(int32_t ignored, int32_t type, void** record, void* context);

}  // namespace pellora
