/*
 * Reads a device's stream settings from JSON, and writes or reads a binary millisecond stamp in a
 * picture's luma plane: 48 blocks of 16×16 pixels along the top rows from the left, most
 * significant bit first.
 */
#include "sim/stream_settings.h"

#include <nlohmann/json.hpp>

namespace sim {

namespace {
constexpr int kStampBits = 48;
constexpr int kStampBlock = 16;
}  // namespace

bool readStreamKeys(const nlohmann::json& j, StreamSettings& s, std::string& error) {
  try {
    // Keys left out keep their current value; a value of the wrong type throws and is reported as
    // an error.
    if (j.contains("stream")) s.on = j["stream"].get<bool>();
    if (j.contains("stream_width")) s.width = j["stream_width"].get<int>();
    if (j.contains("stream_height")) s.height = j["stream_height"].get<int>();
    if (j.contains("stream_fps")) s.fps = j["stream_fps"].get<int>();
    if (j.contains("stream_bitrate")) s.bitrateKbps = j["stream_bitrate"].get<int>();
    if (j.contains("stream_audio")) s.audio = j["stream_audio"].get<bool>();
    if (j.contains("stream_stamp")) s.stamp = j["stream_stamp"].get<bool>();
  } catch (const std::exception& e) {
    error = std::string("stream keys: ") + e.what();
    return false;
  }
  // Checked on the final values, including ones the JSON did not give.
  if (s.width < 16 || s.width > 4096 || s.height < 16 || s.height > 4096 || (s.width % 2) || (s.height % 2) ||
      s.fps < 1 || s.fps > 120 || s.bitrateKbps < 16) {
    error = "stream keys: size must be even 16..4096, fps 1..120, bitrate at least 16";
    return false;
  }
  return true;
}

std::string streamPath(int profileIndex) { return "/stream" + std::to_string(profileIndex + 1); }

void writePictureStamp(uint8_t* luma, int stride, int width, int height, int64_t ms) {
  // Needs at least 768×16 pixels; smaller pictures are left untouched.
  if (!luma || width < kStampBits * kStampBlock || height < kStampBlock) return;
  for (int bit = 0; bit < kStampBits; ++bit) {
    // Video-range white (235) for a 1 and black (16) for a 0.
    const uint8_t value = ((ms >> (kStampBits - 1 - bit)) & 1) ? 235 : 16;
    for (int y = 0; y < kStampBlock; ++y)
      for (int x = 0; x < kStampBlock; ++x) luma[y * stride + bit * kStampBlock + x] = value;
  }
}

int64_t readPictureStamp(const uint8_t* luma, int stride, int width, int height) {
  if (!luma || width < kStampBits * kStampBlock || height < kStampBlock) return -1;
  int64_t ms = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    int sum = 0;
    // Averages only the inner 8×8 of each block: a block of 235 averages 235, above the threshold
    // 125, and reads as 1, while one of 16 reads as 0.
    for (int y = 4; y < 12; ++y)
      for (int x = 4; x < 12; ++x) sum += luma[y * stride + bit * kStampBlock + x];
    ms = (ms << 1) | (sum / 64 > 125 ? 1 : 0);
  }
  return ms;
}

}  // namespace sim
