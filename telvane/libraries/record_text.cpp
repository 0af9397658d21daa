/*
 * Copies a text into a fixed-width record field, cut so the terminating zero fits: width 4 with
 * "abcdef" gives "abc" and a zero.
 */
#include "telvane/libraries/record_text.h"

#include <algorithm>
#include <cstring>

namespace telvane {

void copyRecordText(char* field, size_t width, const std::string& text) {
  if (width == 0) return;
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace telvane
