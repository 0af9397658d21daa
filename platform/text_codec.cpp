#include "platform/text_codec.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.resize(in.size() * 4 + 8);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(outPtr - out.data());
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
    ++inPtr;
    --inLeft;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  ::iconv_close(cd);
  out.resize(static_cast<size_t>(outPtr - out.data()));
  return out;
}

std::string detectCodePage() {
  if (const char* env = std::getenv("TELVANE_CODEPAGE"); env && *env) return env;
  // nl_langinfo reports the charset of the C locale unless the program adopted the user's; ask
  // for the user's collation-independent charset without changing the process locale.
  std::string charset;
  if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    charset = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
  }
  if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII") return "CP1252";
  return charset;
}

}  // namespace

const std::string& deviceCodePage() {
  static const std::string page = detectCodePage();
  return page;
}

std::string ansiToUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return std::string(bytes);
  return convert(bytes, "UTF-8", deviceCodePage().c_str(), "\xEF\xBF\xBD");
}

std::string utf8ToAnsi(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  std::string target = deviceCodePage() + "//TRANSLIT";
  return convert(text, target.c_str(), "UTF-8", "?");
}

std::wstring utf8ToWide(std::string_view utf8) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::wstring out;
  out.reserve(utf8.size());
  auto put = [&out](char32_t cp) {
    if constexpr (sizeof(wchar_t) >= 4) {
      out.push_back(static_cast<wchar_t>(cp));
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
      least = 0x10000;
    } else {
      put(kReplacement);
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < length && i + k < utf8.size(); ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) break;
      cp = (cp << 6) | (next & 0x3F);
    }
    const bool whole = k == length;
    const bool valid = whole && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    put(valid ? cp : kReplacement);
    i += whole ? length : k;
  }
  return out;
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
  }
  return units;
}

std::string_view zeroTerminated(std::string_view field) {
  size_t end = field.find('\0');
  return end == std::string_view::npos ? field : field.substr(0, end);
}

}  // namespace platform
