/*
 * Finds H.264 NAL units by scanning for 3- or 4-byte start codes and records where each unit's
 * start code, header and end lie. hasNalType and parameterSetsOf both rescan the data through
 * splitAnnexB and keep no state of their own.
 */
#include "outside/dorastel/annexb_units.h"

namespace dorastel {

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  if (!data) return units;
  size_t i = 0;
  auto startCodeAt = [&](size_t at, size_t& length) {
    // The 3-byte code is tested first; on 00 00 00 01 that test fails at the third byte, and the
    // 4-byte test then matches.
    if (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
      length = 3;
      return true;
    }
    if (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1) {
      length = 4;
      return true;
    }
    return false;
  };
  while (i < size) {
    size_t length = 0;
    if (!startCodeAt(i, length)) {
      ++i;
      continue;
    }
    NalUnit unit{i, i + length, size, -1};
    // nal_unit_type is the low five bits of the header byte; a start code at the very end of the
    // data leaves type at -1.
    if (unit.body < size) unit.type = data[unit.body] & 0x1F;
    size_t j = unit.body;
    while (j < size) {
      size_t next = 0;
      // The cheap zero test skips the start-code check on most bytes.
      if (data[j] == 0 && startCodeAt(j, next)) break;
      ++j;
    }
    unit.end = j;
    if (!units.empty()) units.back().end = std::min(units.back().end, unit.start);
    units.push_back(unit);
    i = j;
  }
  return units;
}

bool hasNalType(const uint8_t* data, size_t size, int type) {
  for (const NalUnit& u : splitAnnexB(data, size))
    if (u.type == type) return true;
  return false;
}

std::vector<uint8_t> parameterSetsOf(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  for (const NalUnit& u : splitAnnexB(data, size)) {
    // Types 7 and 8 are SPS and PPS.
    if (u.type != 7 && u.type != 8) continue;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    // Each unit is copied without its own start code and given a 4-byte one, so 00 00 01 67 …
    // comes out as 00 00 00 01 67 ….
    out.insert(out.end(), data + u.body, data + u.end);
  }
  return out;
}

}  // namespace dorastel
