// Bytes from a Quillet device as the library reads them: the frame reader fed receive by receive,
// and every payload parser on every frame it gives.
//
// Input: one chunking byte (how the stream is cut into receives), then the stream.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/frame_mutator.h"
#include "fuzz/fuzz_common.h"
#include "outside/quillet/quillet_wire.h"

namespace {

namespace w = quillet::wire;

// The message types the mutator may write into a header, so that mutants carry types the parsers
// handle; the reply bit in kFormat marks the answer form of each.
constexpr uint32_t kTypes[] = {w::kLogin,        w::kHeartbeat,   w::kGetNet,     w::kSetNet,
                               w::kUpgradeBegin, w::kUpgradeData, w::kUpgradeEnd, w::kStatus};
// The wire layout handed to fuzzframes::mutate: the magic, the header size, the payload bound, the
// type list and the reply bit come from quillet::wire.
const fuzzframes::Format kFormat{w::kMagic, w::kHeaderSize, 4, 2, 8, w::kMaxPayload, kTypes, w::kReplyBit};

// Each parser runs on every payload whatever the frame's type, so each must cope with bytes meant
// for another message.
void parsePayload(const w::Frame& frame) {
  std::span<const uint8_t> p(frame.payload);
  (void)w::parseLogin(p);
  (void)w::parseNetParams(p);
  (void)w::parseUpgradeBegin(p);
  (void)w::parseUpgradeEnd(p);
  // A status that parses must encode back to the payload's leading bytes; any bytes past the
  // encoding are not compared.
  if (auto s = w::parseStatus(p)) {
    std::vector<uint8_t> again = w::encodeStatus(*s);
    if (!std::equal(again.begin(), again.end(), p.begin())) fuzzcommon::fail("a status does not encode back");
  }
  // Same round trip for a result; parseNetParams then reads what follows its first 4 bytes, as a
  // GetNet reply carries them.
  if (auto r = w::parseResult(p)) {
    std::vector<uint8_t> again = w::encodeResult(*r);
    if (!std::equal(again.begin(), again.end(), p.begin())) fuzzcommon::fail("a result does not encode back");
    // What follows the result of a GetNet reply.
    if (p.size() >= 4) (void)w::parseNetParams(p.subspan(4));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte only steers fuzzframes::receiveSize; the stream proper is everything after it.
  const uint8_t chunking = data[0];
  std::span<const uint8_t> stream(data + 1, size - 1);

  // The whole stream decoded at once: the frames the reader must give, whatever the receives.
  std::vector<w::Frame> expected;
  bool expectMalformed = false;
  // Reference pass over the whole stream: it ends on the first NeedMore or Malformed, and
  // Malformed is remembered as the verdict the reader must reach too.
  for (size_t at = 0;;) {
    w::Frame f;
    size_t used = 0;
    w::Decoded d = w::decode(stream.subspan(at), f, used);
    if (d == w::Decoded::Malformed) expectMalformed = true;
    if (d != w::Decoded::Frame) break;
    // Each frame must consume exactly its header plus its payload, and at least a header.
    if (used < w::kHeaderSize || used != w::kHeaderSize + f.payload.size()) fuzzcommon::fail("consumed size is off");
    std::vector<uint8_t> again = w::encode(f);
    if (!std::equal(again.begin(), again.end(), stream.begin() + static_cast<std::ptrdiff_t>(at)))
      fuzzcommon::fail("a frame does not encode back to its bytes");
    at += used;
    expected.push_back(std::move(f));
  }

  w::FrameReader reader;
  size_t got = 0;
  bool malformed = false;
  size_t at = 0;
  // Feeding stops once the reader reports Malformed; the receive sizes vary with the chunking
  // byte, the receive index and what is left.
  for (size_t i = 0; at < stream.size() && !malformed; ++i) {
    size_t n = fuzzframes::receiveSize(chunking, i, stream.size() - at);
    reader.append(stream.subspan(at, n));
    at += n;
    // Drain every complete frame after each receive; they must match the reference frames in
    // order, by type, seq and payload.
    for (;;) {
      w::Frame f;
      w::Decoded d = reader.next(f);
      if (d == w::Decoded::Malformed) {
        malformed = true;
        break;
      }
      if (d == w::Decoded::NeedMore) break;
      if (got >= expected.size() || f.type != expected[got].type || f.seq != expected[got].seq ||
          f.payload != expected[got].payload)
        fuzzcommon::fail("the reader's frames differ from the stream's");
      ++got;
      parsePayload(f);
    }
    // After draining, the reader may hold at most one maximal frame plus the latest receive.
    if (reader.buffered() > w::kHeaderSize + w::kMaxPayload + n) fuzzcommon::fail("the reader holds too much");
  }
  if (got != expected.size()) fuzzcommon::fail("the reader lost frames");
  if (malformed != expectMalformed) fuzzcommon::fail("the reader and the decoder disagree about the stream");
  // Once malformed, the reader must stay so even when fed up to 16 bytes of the stream's start
  // again.
  if (malformed) {
    w::Frame f;
    reader.append(stream.subspan(0, std::min<size_t>(stream.size(), 16)));
    if (reader.next(f) != w::Decoded::Malformed) fuzzcommon::fail("a malformed stream came back to life");
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  return fuzzframes::mutate(kFormat, data, size, maxSize, seed);
}
