#pragma once
// Devices send and expect single-byte (or double-byte) texts in a device code page, the "ANSI"
// code page of the Windows tools of this field. Core texts are UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The device code page, used for every text from and to a device: TELVANE_CODEPAGE when set (any
// iconv name, e.g. CP1252, CP936), otherwise the ANSI code page that a Windows system of the
// locale's language uses. Read once, on first use.
const std::string& deviceCodePage();

// The same choice made now from the environment (LC_ALL, then LC_CTYPE, then LANG).
std::string codePageFromEnvironment();

// The Windows ANSI code page of a POSIX locale name's language ("ru_RU.UTF-8" -> "CP1251",
// "zh_TW.UTF-8" -> "CP950", "sr_RS@latin" -> "CP1250"); CP1252 for any other language, for "C",
// "POSIX" and for an empty name.
std::string codePageForLocale(std::string_view localeName);

// Converts device bytes to UTF-8. Bytes that the code page cannot map become U+FFFD; the result
// is always valid UTF-8.
std::string ansiToUtf8(std::string_view bytes);

// Converts UTF-8 to the device code page. Characters the code page lacks become '?'.
std::string utf8ToAnsi(std::string_view text);

// The UTF-8 text as Unicode code points. Malformed sequences become U+FFFD.
std::u32string utf8ToCodePoints(std::string_view utf8);

// Number of UTF-16 code units the UTF-8 text needs (without a terminator).
size_t utf16Length(std::string_view utf8);

// The text up to its first zero byte, never past the end of the view.
std::string_view zeroTerminated(std::string_view field);

}  // namespace platform
