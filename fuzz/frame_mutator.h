#pragma once
// A structure-aware mutator for the framed device protocols (Quillet, Brennic): the input is a
// chunking byte followed by a stream of frames (magic, type, sequence, length, payload). Most
// mutations edit one frame and then rewrite its length so that the frames stay consistent and
// the payload parsers behind the frame reader are reached; the rest break the framing on purpose.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzzframes {

struct Format {
  std::array<uint8_t, 4> magic;
  size_t headerSize;
  size_t typeOffset;
  size_t typeWidth;  // 2 or 4, little-endian
  size_t lengthOffset;
  size_t maxPayload;
  std::span<const uint32_t> types;  // the protocol's message types
  uint32_t replyBit;
};

struct RawFrame {
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;
};

inline uint32_t getLe(const uint8_t* p, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

inline void putLe(uint8_t* p, size_t width, uint32_t v) {
  for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Splits a stream into whole frames; whatever does not parse as one ends up in `tail`.
inline std::vector<RawFrame> split(const Format& f, std::span<const uint8_t> stream, std::vector<uint8_t>& tail) {
  std::vector<RawFrame> frames;
  size_t at = 0;
  while (stream.size() - at >= f.headerSize && std::equal(f.magic.begin(), f.magic.end(), stream.begin() + at)) {
    uint32_t length = getLe(stream.data() + at + f.lengthOffset, 4);
    if (length > f.maxPayload || stream.size() - at - f.headerSize < length) break;
    RawFrame r;
    r.header.assign(stream.begin() + at, stream.begin() + at + f.headerSize);
    r.payload.assign(stream.begin() + at + f.headerSize, stream.begin() + at + f.headerSize + length);
    frames.push_back(std::move(r));
    at += f.headerSize + length;
  }
  tail.assign(stream.begin() + at, stream.end());
  return frames;
}

inline RawFrame freshFrame(const Format& f, std::mt19937& rng) {
  RawFrame r;
  r.header.assign(f.headerSize, 0);
  std::copy(f.magic.begin(), f.magic.end(), r.header.begin());
  uint32_t type = f.types[rng() % f.types.size()];
  if (rng() % 2) type |= f.replyBit;
  putLe(r.header.data() + f.typeOffset, f.typeWidth, type);
  r.payload.assign(rng() % 80, 0);
  for (uint8_t& b : r.payload) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
  return r;
}

inline size_t mutate(const Format& f, uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  if (size < 1 || maxSize < 1 || rng() % 5 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  uint8_t chunking = data[0];
  std::vector<uint8_t> tail;
  std::vector<RawFrame> frames = split(f, std::span<const uint8_t>(data + 1, size - 1), tail);
  bool keepLengths = true;
  switch (rng() % 8) {
    case 0:
    case 1: {  // mutate one frame's payload, then fix its length
      if (frames.empty()) frames.push_back(freshFrame(f, rng));
      RawFrame& r = frames[rng() % frames.size()];
      size_t room = std::min(f.maxPayload, std::max<size_t>(maxSize, 64));
      r.payload.resize(std::max<size_t>(r.payload.size(), 1) + 64);
      size_t n = LLVMFuzzerMutate(r.payload.data(), r.payload.size() - 64, std::min(r.payload.size(), room));
      r.payload.resize(n);
      break;
    }
    case 2: {  // give a frame another of the protocol's types, or make it a reply
      if (frames.empty()) frames.push_back(freshFrame(f, rng));
      RawFrame& r = frames[rng() % frames.size()];
      uint32_t type = f.types[rng() % f.types.size()];
      if (rng() % 2) type |= f.replyBit;
      putLe(r.header.data() + f.typeOffset, f.typeWidth, type);
      break;
    }
    case 3:  // a new frame somewhere
      frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(frames.empty() ? 0 : rng() % (frames.size() + 1)),
                    freshFrame(f, rng));
      break;
    case 4:  // repeat or drop a frame
      if (frames.empty()) break;
      if (rng() % 2) {
        size_t i = rng() % frames.size();
        frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(i), frames[i]);
      } else {
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(rng() % frames.size()));
      }
      break;
    case 5:  // how the stream is cut into receives
      chunking = static_cast<uint8_t>(rng());
      break;
    case 6:  // a length that lies (over the limit, or longer than what follows)
      if (frames.empty()) break;
      keepLengths = false;
      putLe(frames[rng() % frames.size()].header.data() + f.lengthOffset, 4,
            rng() % 2 ? static_cast<uint32_t>(f.maxPayload + 1 + rng() % 16) : static_cast<uint32_t>(rng()));
      break;
    default:  // the stream ends inside a frame
      if (!frames.empty()) {
        RawFrame& last = frames.back();
        last.payload.resize(last.payload.size() / 2);
        keepLengths = false;
      }
      break;
  }
  std::vector<uint8_t> out{chunking};
  for (RawFrame& r : frames) {
    if (keepLengths) putLe(r.header.data() + f.lengthOffset, 4, static_cast<uint32_t>(r.payload.size()));
    out.insert(out.end(), r.header.begin(), r.header.end());
    out.insert(out.end(), r.payload.begin(), r.payload.end());
  }
  out.insert(out.end(), tail.begin(), tail.end());
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

// The sizes of successive receives for a chunking byte: 0 gives the whole stream at once,
// otherwise sizes cycle through 1..chunking.
inline size_t receiveSize(uint8_t chunking, size_t index, size_t left) {
  if (chunking == 0) return left;
  return std::min(left, 1 + (index * 7919 + chunking) % chunking);
}

}  // namespace fuzzframes
