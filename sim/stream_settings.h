#pragma once
// What a simulated camera streams over RTSP (served by rtsp_stream_server when the simulator is
// built with GStreamer): H.264 from a test picture, AAC from a test tone when asked.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace sim {

struct StreamSettings {
  bool on = false;  // serve rtsp://IP:rtsp_port/stream1
  int width = 640;
  int height = 360;
  int fps = 25;
  int bitrateKbps = 1000;
  bool audio = false;  // AAC, 48 kHz mono, next to the video
  // Writes the wall-clock millisecond of each picture into its top rows (48 blocks of 16 x 16
  // pixels, most significant bit first, light = 1), so that a receiver can tell each picture's
  // age.
  bool stamp = false;
};

// Reads the stream keys of a fleet-file device ("stream", "stream_width", "stream_height",
// "stream_fps", "stream_bitrate", "stream_audio", "stream_stamp"). Returns false with `error`.
bool readStreamKeys(const nlohmann::json& device, StreamSettings& settings, std::string& error);

// The path of a profile's stream: profile index 0 -> "/stream1".
std::string streamPath(int profileIndex);

// Reads the stamp that StreamSettings::stamp writes from a picture's luma plane; -1 when the
// picture is too small. For tests and measurements.
int64_t readPictureStamp(const uint8_t* luma, int stride, int width, int height);
// Writes it (used by the stream server).
void writePictureStamp(uint8_t* luma, int stride, int width, int height, int64_t milliseconds);

}  // namespace sim
