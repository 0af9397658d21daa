#pragma once
// Devices send and expect single-byte (or double-byte) texts in a device code page, the "ANSI"
// code page of the Windows tools of this field. Core texts are UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The device code page: TELVANE_CODEPAGE when set (any iconv name, e.g. CP1252, CP936), otherwise
// the locale's charset, with plain ASCII widened to CP1252 so that high bytes still show.
const std::string& deviceCodePage();

// Converts device bytes to UTF-8. Bytes that the code page cannot map become U+FFFD; the result
// is always valid UTF-8.
std::string ansiToUtf8(std::string_view bytes);

// Converts UTF-8 to the device code page. Characters the code page lacks become '?'.
std::string utf8ToAnsi(std::string_view text);

// The UTF-8 text as wide characters (UTF-32 where wchar_t has 32 bits, UTF-16 where it has 16),
// for the C++ library's wide-character facets. Malformed sequences become U+FFFD.
std::wstring utf8ToWide(std::string_view utf8);

// Number of UTF-16 code units the UTF-8 text needs (without a terminator).
size_t utf16Length(std::string_view utf8);

// The text up to its first zero byte, never past the end of the view.
std::string_view zeroTerminated(std::string_view field);

}  // namespace platform
