// The parts of the text handling that are the same on every system.
#include <cstdlib>
#include <initializer_list>

#include "platform/text_codec.h"
#include "platform/text_codec_detail.h"

namespace platform {

std::string codePageForLocale(std::string_view name) {
  // language[_territory][.charset][@modifier]
  std::string_view language = name.substr(0, name.find_first_of("_.@"));
  std::string_view territory;
  if (size_t u = name.find('_'); u != std::string_view::npos && u == language.size())
    territory = name.substr(u + 1, name.find_first_of(".@", u + 1) - u - 1);
  std::string_view modifier;
  if (size_t at = name.find('@'); at != std::string_view::npos) modifier = name.substr(at + 1);
  auto is = [&](std::initializer_list<std::string_view> list) {
    for (std::string_view l : list)
      if (language == l) return true;
    return false;
  };
  if (language == "zh") return territory == "TW" || territory == "HK" || territory == "MO" ? "CP950" : "CP936";
  if (language == "ja") return "CP932";
  if (language == "ko") return "CP949";
  // Serbian and Uzbek are written in either script; the modifier tells which.
  if (language == "sr") return modifier == "latin" ? "CP1250" : "CP1251";
  if (language == "uz") return modifier == "cyrillic" ? "CP1251" : "CP1254";
  if (is({"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "ba", "cv", "mn", "tg", "os", "ce", "sah", "ab", "mhr"}))
    return "CP1251";
  if (is({"el"})) return "CP1253";
  if (is({"tr", "az", "ku"})) return "CP1254";
  if (is({"he", "iw", "yi"})) return "CP1255";
  if (is({"ar", "fa", "ur", "ps", "ug", "sd", "ckb"})) return "CP1256";
  if (is({"et", "lt", "lv", "ltg", "sgs"})) return "CP1257";
  if (is({"vi"})) return "CP1258";
  if (is({"th"})) return "CP874";
  if (is({"cs", "sk", "pl", "hu", "sl", "hr", "bs", "ro", "sq", "hsb", "dsb", "szl", "tk", "csb"})) return "CP1250";
  return "CP1252";
}

std::string codePageFromEnvironment() {
  if (const char* env = std::getenv("TELVANE_CODEPAGE"); env && *env) return env;
  // The devices speak the code page of the desktop tools of their region, whatever charset the
  // local desktop uses: a UTF-8 locale still names the language, and with it that code page.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = std::getenv(variable); value && *value) return codePageForLocale(value);
  return detail::codePageWithoutLocale();
}

const std::string& deviceCodePage() {
  static const std::string page = codePageFromEnvironment();
  return page;
}

std::u32string utf8ToCodePoints(std::string_view utf8) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string out;
  out.reserve(utf8.size());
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
      out.push_back(kReplacement);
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
    out.push_back(valid ? cp : kReplacement);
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
