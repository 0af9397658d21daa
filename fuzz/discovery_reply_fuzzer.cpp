// What a device can put in a UDP datagram on port 6789, read the way the program reads it: the
// receivers' recognition, the copy into a zero-filled buffer of the path's size, and the decoder
// that turns it into a row; and the answer to ParamModify.
//
// Input: byte 0 picks the path (Old, Probe, Param reply, ParamModify answer), the rest is the
// datagram as received.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/change_wire_format.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/discovery/wire_format.h"

namespace {

using telvane::wire::ReplyPath;

// The largest datagram a receiver can take in: anything longer is dropped by the socket layer
// before recognition, so it never reaches these parsers.
constexpr size_t kMaxDatagram = 65507;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void decodeAs(ReplyPath path, std::span<const uint8_t> datagram) {
  const size_t size = telvane::wire::replySize(path);
  // The receive buffer is the path's size: a longer datagram arrives cut to it (and is then
  // reported oversized by the socket layer, which drops it); recognition sees what arrived.
  if (datagram.size() > size) return;
  if (!telvane::wire::recognizeReply(path, datagram)) return;
  std::vector<uint8_t> buffer(size, 0);
  std::memcpy(buffer.data(), datagram.data(), datagram.size());

  const telvane::SearchMode mode = path == ReplyPath::Old ? telvane::SearchMode::Old : telvane::SearchMode::New;
  telvane::DeviceRowStore list(telvane::columnCount(mode));
  // The decoder works on its own copy and may clear bytes in it; decode the same reply twice.
  std::vector<uint8_t> again = buffer;
  auto decode = [&](std::vector<uint8_t>& b) {
    switch (path) {
      case ReplyPath::Old:
        telvane::decodeOldReplyBuffer(b.data(), list);
        break;
      case ReplyPath::Probe:
        telvane::decodeProbeReplyBuffer(b.data(), list);
        break;
      case ReplyPath::Param:
        telvane::decodeParamReplyBuffer(b.data(), list);
        break;
    }
  };
  decode(buffer);
  if (list.rowCount() > 1) fail("one reply made more than one row");
  decode(again);
  if (list.rowCount() > 1) fail("the same reply twice made two rows");
  if (list.rowCount() == 1 && !list.containsText(telvane::ipColumn(mode), list.text(0, telvane::ipColumn(mode))))
    fail("a listed address that the duplicate test cannot find");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A double-byte code page: its lead bytes and invalid sequences take the conversions through
  // more paths than a single-byte one.
  setenv("TELVANE_CODEPAGE", "CP936", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > kMaxDatagram) return 0;
  std::span<const uint8_t> datagram(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      decodeAs(ReplyPath::Old, datagram);
      break;
    case 1:
      decodeAs(ReplyPath::Probe, datagram);
      break;
    case 2:
      decodeAs(ReplyPath::Param, datagram);
      break;
    case 3: {
      auto result = telvane::wire::paramModifyResult(datagram);
      if (result.has_value() != (datagram.size() > telvane::wire::param_modify_answer::kResult))
        fail("a result byte read from an answer too short to hold it, or one missed");
      break;
    }
  }
  return 0;
}
