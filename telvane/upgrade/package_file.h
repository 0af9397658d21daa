#pragma once
// A firmware package read from its file piece by piece, so that memory use does not depend on the
// package size. Reads go through a buffer of its own; the pieces handed out stay small.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace telvane {

class CPackageFile {
 public:
  static constexpr size_t kReadBufferSize = 64 * 1024;

  CPackageFile() = default;
  ~CPackageFile() { close(); }
  CPackageFile(const CPackageFile&) = delete;
  CPackageFile& operator=(const CPackageFile&) = delete;

  // False when the path cannot be opened for reading as a file (a directory cannot).
  bool open(const std::string& path);
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Fills `out` as far as the file goes; the count placed, 0 at the end or on a read error.
  size_t read(std::span<uint8_t> out);
  void close();

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace telvane
