#pragma once
// Fixed-width, zero-terminated texts of the libraries' records.
#include <cstddef>
#include <string>

namespace telvane {

// Writes `text` into `field` of `width` bytes, cut so that the terminating zero fits, and zeroes
// the rest of the field.
void copyRecordText(char* field, size_t width, const std::string& text);

}  // namespace telvane
