#pragma once
// Snapshots: one decoded picture written as a JPEG or a 24-bit BMP file.
#include <string>

struct AVFrame;

namespace dorastel {

// Returns false (with nothing left behind) when the picture cannot be converted or the file
// cannot be written.
bool writeJpeg(const AVFrame& picture, const std::string& path);
bool writeBmp(const AVFrame& picture, const std::string& path);

}  // namespace dorastel
