// Bytes from a Brennic device as the library reads them: the frame reader fed receive by receive,
// and every payload parser on every frame it gives.
//
// Input: one chunking byte (how the stream is cut into receives), then the stream.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/frame_mutator.h"
#include "fuzz/fuzz_common.h"
#include "outside/brennic/brennic_wire.h"

namespace {

namespace w = brennic::wire;

// The eight message types the mutator picks from when it writes a frame type.
constexpr uint32_t kTypes[] = {w::kChallenge,   w::kLogin,      w::kInfo,      w::kKeepalive,
                               w::kUpdateBegin, w::kUpdateData, w::kUpdateEnd, w::kNotice};
// Magic, header size, a 4-byte type at offset 4, the length at offset 12, the body limit, the
// types and the reply bit, in fuzzframes::Format field order.
const fuzzframes::Format kFormat{w::kMagic, w::kHeaderSize, 4, 4, 12, w::kMaxBody, kTypes, w::kReplyBit};

// Each parser sees the body whatever the frame's command; only the notice and status results are
// checked.
void parseBody(const w::Frame& frame) {
  std::span<const uint8_t> b(frame.body);
  (void)w::parseChallenge(b);
  (void)w::parseLogin(b);
  (void)w::parseInfo(b);
  (void)w::parseUpdateBegin(b);
  (void)w::parseDigest(b);
  if (auto n = w::parseNotice(b)) {
    if (n->text.size() > w::kNoticeTextWidth) fuzzcommon::fail("a notice text longer than its field");
  }
  if (auto s = w::parseStatus(b)) {
    std::vector<uint8_t> again = w::encodeStatus(*s);
    // A parsed status must encode back to the leading bytes of the body it came from.
    if (!std::equal(again.begin(), again.end(), b.begin())) fuzzcommon::fail("a status does not encode back");
    // What follows the status of an Info reply.
    if (b.size() >= 4) (void)w::parseInfo(b.subspan(4));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input with no chunking byte is ignored.
  if (size < 1) return 0;
  const uint8_t chunking = data[0];
  std::span<const uint8_t> stream(data + 1, size - 1);

  // The whole stream decoded at once: the frames the reader must give, whatever the receives.
  std::vector<w::Frame> expected;
  bool expectMalformed = false;
  // The reference pass decodes frames one after another until decode gives anything but a whole
  // frame, and records whether it stopped on Malformed.
  for (size_t at = 0;;) {
    w::Frame f;
    size_t used = 0;
    w::Decoded d = w::decode(stream.subspan(at), f, used);
    if (d == w::Decoded::Malformed) expectMalformed = true;
    if (d != w::Decoded::Frame) break;
    // A frame must consume exactly its header plus its body.
    if (used < w::kHeaderSize || used != w::kHeaderSize + f.body.size()) fuzzcommon::fail("consumed size is off");
    std::vector<uint8_t> again = w::encode(f);
    // Encoding the frame again must reproduce the exact bytes it was decoded from.
    if (!std::equal(again.begin(), again.end(), stream.begin() + static_cast<std::ptrdiff_t>(at)))
      fuzzcommon::fail("a frame does not encode back to its bytes");
    at += used;
    expected.push_back(std::move(f));
  }

  w::FrameReader reader;
  size_t got = 0;
  bool malformed = false;
  size_t at = 0;
  // Feeding stops at the first Malformed, the point where the reference pass also stops.
  for (size_t i = 0; at < stream.size() && !malformed; ++i) {
    // Chunking byte 0 gives the whole rest of the stream in a single append; any other value gives
    // receives of 1 to chunking bytes.
    size_t n = fuzzframes::receiveSize(chunking, i, stream.size() - at);
    reader.append(stream.subspan(at, n));
    at += n;
    for (;;) {
      w::Frame f;
      w::Decoded d = reader.next(f);
      if (d == w::Decoded::Malformed) {
        malformed = true;
        break;
      }
      if (d == w::Decoded::NeedMore) break;
      // Each frame must match the reference frame at the same position in command, sequence number
      // and body.
      if (got >= expected.size() || f.command != expected[got].command || f.seq != expected[got].seq ||
          f.body != expected[got].body)
        fuzzcommon::fail("the reader's frames differ from the stream's");
      ++got;
      parseBody(f);
    }
  }
  // Also fails when the stream ends before the reader has given every reference frame.
  if (got != expected.size()) fuzzcommon::fail("the reader lost frames");
  if (malformed != expectMalformed) fuzzcommon::fail("the reader and the decoder disagree about the stream");
  if (malformed) {
    w::Frame f;
    // Once malformed, the reader must stay malformed even after more bytes arrive; here that is up
    // to the first 16 bytes of the stream again.
    reader.append(stream.subspan(0, std::min<size_t>(stream.size(), 16)));
    if (reader.next(f) != w::Decoded::Malformed) fuzzcommon::fail("a malformed stream came back to life");
  }
  return 0;
}

// libFuzzer mutation hook that uses the frame-aware mutator with this protocol's format.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  return fuzzframes::mutate(kFormat, data, size, maxSize, seed);
}
