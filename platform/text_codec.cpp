/*
 * Converts text between the device's code page, named by deviceCodePage(), and UTF-8 through
 * iconv. Input made only of ASCII is returned unchanged, and no converter is opened for it. Each
 * conversion opens its own descriptor. Bytes that cannot be converted are replaced: by a
 * replacement sequence when reading device text, and by "?" when writing, after transliteration
 * has been tried.
 */
#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text_codec_detail.h"

namespace platform {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// iconv descriptors are not thread-safe; each conversion opens its own. Conversions are short
// and rare enough (one per reply field) that caching per thread is not worth the complexity.
std::string convert(std::string_view in, const char* to, const char* from, std::string_view fallback) {
  iconv_t cd = ::iconv_open(to, from);
  // If iconv does not support the pair of encodings, the input is returned as it was.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // Four output bytes per input byte plus 8 covers most text; E2BIG doubles the buffer in any
  // case.
  out.resize(in.size() * 4 + 8);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // A result other than -1 means all remaining input was converted, which ends the loop.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(outPtr - out.data());
      // Resizing can move the string's storage, so outPtr is rebuilt from the count of bytes
      // already written.
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // Invalid or incomplete sequence: substitute and skip one byte.
    if (outLeft < fallback.size()) {
      size_t used = static_cast<size_t>(outPtr - out.data());
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
    }
    std::memcpy(outPtr, fallback.data(), fallback.size());
    outPtr += fallback.size();
    outLeft -= fallback.size();
    // One input byte is dropped per bad sequence, so a broken multibyte character can give several
    // substitutes.
    ++inPtr;
    --inLeft;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  ::iconv_close(cd);
  // Trims the buffer to the bytes written, including any closing shift sequence flushed just
  // before.
  out.resize(static_cast<size_t>(outPtr - out.data()));
  return out;
}

}  // namespace

std::string ansiToUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return std::string(bytes);
  return convert(bytes, "UTF-8", deviceCodePage().c_str(), "\xEF\xBF\xBD");
}

std::string utf8ToAnsi(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  // //TRANSLIT asks iconv for an approximation of characters the code page lacks, before the "?"
  // substitute is used.
  std::string target = deviceCodePage() + "//TRANSLIT";
  return convert(text, target.c_str(), "UTF-8", "?");
}

std::string detail::codePageWithoutLocale() { return codePageForLocale(""); }

}  // namespace platform
