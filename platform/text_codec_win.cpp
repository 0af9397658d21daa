// Device texts converted with the Windows code page tables (MultiByteToWideChar and
// WideCharToMultiByte) instead of iconv.
#include <windows.h>

#include <cctype>
#include <string>

#include "platform/text_codec.h"
#include "platform/text_codec_detail.h"

namespace platform {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The code page number of a name as the POSIX build accepts it ("CP936", "WINDOWS-1251",
// "UTF-8", or the bare number); 0 for a name Windows has no table for.
UINT codePageNumber(std::string_view name) {
  std::string n = upper(name);
  if (n == "UTF-8" || n == "UTF8") return CP_UTF8;
  for (std::string_view prefix : {"CP", "WINDOWS-", "IBM", "MS"})
    if (n.starts_with(prefix)) {
      n.erase(0, prefix.size());
      break;
    }
  if (n.empty() || n.size() > 5) return 0;
  UINT number = 0;
  for (char c : n) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  return ::IsValidCodePage(number) ? number : 0;
}

std::wstring toWide(UINT codePage, std::string_view bytes) {
  const int size = static_cast<int>(bytes.size());
  int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), n);
  return wide;
}

std::string fromWide(UINT codePage, const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  // The UTF code pages take no replacement character; the single- and double-byte ones put '?'
  // for a character they lack.
  const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
  const char* replacement = utf ? nullptr : "?";
  int n = ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, replacement, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), size, out.data(), n, replacement, nullptr);
  return out;
}

}  // namespace

std::string detail::codePageWithoutLocale() { return "CP" + std::to_string(::GetACP()); }

std::string ansiToUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return std::string(bytes);
  UINT page = codePageNumber(deviceCodePage());
  if (page == 0) return std::string(bytes);
  // Bytes without a character in the page come back as U+FFFD (or the page's own stand-in), and
  // an unpaired surrogate becomes U+FFFD on the way to UTF-8: the result is valid UTF-8.
  return fromWide(CP_UTF8, toWide(page, bytes));
}

std::string utf8ToAnsi(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UINT page = codePageNumber(deviceCodePage());
  if (page == 0) return std::string(text);
  return fromWide(page, toWide(CP_UTF8, text));
}

}  // namespace platform
