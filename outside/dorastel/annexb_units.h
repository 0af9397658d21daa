#pragma once
// H.264 Annex B byte streams: where the NAL units of a frame lie and what they are.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorastel {

struct NalUnit {
  size_t start;  // of the start code
  size_t body;   // of the NAL header
  size_t end;    // one past the unit
  int type;      // H.264 nal_unit_type
};

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);
bool hasNalType(const uint8_t* data, size_t size, int type);
// True for H.264 units that carry a picture (coded slices, types 1..5).
inline bool isPictureUnit(int type) { return type >= 1 && type <= 5; }
// The SPS and PPS units of a frame with their start codes, empty when it has none.
std::vector<uint8_t> parameterSetsOf(const uint8_t* data, size_t size);

}  // namespace dorastel
