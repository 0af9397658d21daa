#pragma once
// One recording: the received video stream copied into an MP4 or Matroska file as it is (no
// re-encoding), from its first key frame on.
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

namespace dorastel {

class CStreamRecorder {
 public:
  CStreamRecorder() = default;
  ~CStreamRecorder();
  CStreamRecorder(const CStreamRecorder&) = delete;
  CStreamRecorder& operator=(const CStreamRecorder&) = delete;

  // Creates the file now, so that a path that cannot be written is known at once. container:
  // 0 MP4, 1 Matroska. videoCodec: 96 H.264, 98 H.265.
  bool open(const std::string& path, int container, int videoCodec, int frameRate);
  enum class Written { Waiting, First, More, Failed };
  // One complete access unit. Nothing is written before a key frame whose parameter sets are
  // known (`parameterSets`: SPS and PPS with start codes); the picture size comes from the
  // decoder.
  Written writeVideo(const uint8_t* data, size_t size, uint32_t timeStamp, bool keyFrame, int width, int height,
                     const std::vector<uint8_t>& parameterSets);
  // Writes the index and closes the file. Safe to call more than once.
  void close();
  bool started() const { return started_; }

 private:
  bool writeHeader(int width, int height, const std::vector<uint8_t>& parameterSets);

  AVFormatContext* format_ = nullptr;
  int videoCodec_ = 96;
  int frameRate_ = 0;
  bool started_ = false;
  bool failed_ = false;
  uint32_t firstStamp_ = 0;
  int64_t lastPts_ = -1;
};

}  // namespace dorastel
