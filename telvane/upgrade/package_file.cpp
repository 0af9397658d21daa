/*
 * Reads a file sequentially through a 64 KiB buffer of its own. open records the size and
 * allocates the buffer, read serves requests from the buffer and refills it by fread when it is
 * drained, and close releases the handle.
 */
#include "telvane/upgrade/package_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace telvane {

bool CPackageFile::open(const std::string& path) {
  // Closing first lets one object be reopened without keeping the previous handle.
  close();
  std::error_code error;
  if (path.empty() || std::filesystem::is_directory(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  auto size = std::filesystem::file_size(path, error);
  // A size that cannot be read is recorded as 0, and reading still works.
  size_ = error ? 0 : static_cast<uint64_t>(size);
  buffer_.resize(kReadBufferSize);
  begin_ = end_ = 0;
  return true;
}

size_t CPackageFile::read(std::span<uint8_t> out) {
  if (!file_) return 0;
  size_t placed = 0;
  while (placed < out.size()) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      // Only an empty fread ends the loop, so a short fread is followed by further refills.
      if (end_ == 0) break;
    }
    size_t n = std::min(out.size() - placed, end_ - begin_);
    std::memcpy(out.data() + placed, buffer_.data() + begin_, n);
    begin_ += n;
    placed += n;
  }
  return placed;
}

void CPackageFile::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  begin_ = end_ = 0;
}

}  // namespace telvane
