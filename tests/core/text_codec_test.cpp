// The device code page: chosen from the locale's language when TELVANE_CODEPAGE is unset (the
// code page of a Windows system in that language, whatever charset the desktop itself uses), and
// used both ways, for device texts read and for texts sent.
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A normal Linux desktop: a UTF-8 locale and no code page of our own. Set before anything asks
// for the device code page, which is read once.
class Utf8Desktop : public testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("TELVANE_CODEPAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", "C.UTF-8", 1);
  }
};
testing::Environment* const utf8Desktop = testing::AddGlobalTestEnvironment(new Utf8Desktop);

TEST(DeviceCodePage, SingleByteDeviceTextsReadAndWrittenOnAUtf8Desktop) {
  EXPECT_EQ(platform::deviceCodePage(), "CP1252");
  EXPECT_EQ(platform::ansiToUtf8("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(platform::utf8ToAnsi("Caf\xC3\xA9"), "Caf\xE9") << "texts sent use the same code page";
}

TEST(DeviceCodePage, ChosenFromTheLocalesLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_CN.UTF-8", "CP936"},
      {"zh_SG.UTF-8", "CP936"},
      {"zh_TW.UTF-8", "CP950"},
      {"zh_HK.UTF-8", "CP950"},
      {"zh_TW.Big5", "CP950"},
      {"ja_JP.UTF-8", "CP932"},
      {"ko_KR.UTF-8", "CP949"},
      {"ru_RU.UTF-8", "CP1251"},
      {"uk_UA.UTF-8", "CP1251"},
      {"bg_BG.UTF-8", "CP1251"},
      {"be_BY.UTF-8", "CP1251"},
      {"sr_RS.UTF-8", "CP1251"},
      {"sr_RS.UTF-8@latin", "CP1250"},
      {"el_GR.UTF-8", "CP1253"},
      {"tr_TR.UTF-8", "CP1254"},
      {"he_IL.UTF-8", "CP1255"},
      {"ar_EG.UTF-8", "CP1256"},
      {"fa_IR.UTF-8", "CP1256"},
      {"lt_LT.UTF-8", "CP1257"},
      {"lv_LV.UTF-8", "CP1257"},
      {"et_EE.UTF-8", "CP1257"},
      {"vi_VN.UTF-8", "CP1258"},
      {"th_TH.UTF-8", "CP874"},
      {"cs_CZ.UTF-8", "CP1250"},
      {"pl_PL.UTF-8", "CP1250"},
      {"hu_HU.UTF-8", "CP1250"},
      {"ro_RO.UTF-8", "CP1250"},
      {"de_DE.UTF-8", "CP1252"},
      {"fr_FR.ISO-8859-1", "CP1252"},
      {"en_US", "CP1252"},
      {"pt_BR.UTF-8", "CP1252"},
      {"C.UTF-8", "CP1252"},
      {"C", "CP1252"},
      {"POSIX", "CP1252"},
      {"", "CP1252"},
  };
  for (const auto& [locale, page] : cases) EXPECT_EQ(platform::codePageForLocale(locale), page) << locale;
}

TEST(DeviceCodePage, SettingAndLocaleVariablesInTheirOrder) {
  struct Case {
    const char* codepage;
    const char* all;
    const char* ctype;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"CP866", "ru_RU.UTF-8", nullptr, nullptr, "CP866"},  // the setting wins
      {nullptr, "ru_RU.UTF-8", "ja_JP.UTF-8", "el_GR.UTF-8", "CP1251"},
      {nullptr, nullptr, "ja_JP.UTF-8", "el_GR.UTF-8", "CP932"},
      {nullptr, "", "", "el_GR.UTF-8", "CP1253"},  // empty variables do not count
      {nullptr, nullptr, nullptr, nullptr, "CP1252"},
  };
  auto set = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("TELVANE_CODEPAGE", c.codepage);
    set("LC_ALL", c.all);
    set("LC_CTYPE", c.ctype);
    set("LANG", c.lang);
    EXPECT_EQ(platform::codePageFromEnvironment(), c.expected)
        << (c.codepage ? c.codepage : "-") << " " << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-");
  }
  utf8Desktop->SetUp();
}

}  // namespace

TEST(Utf8ToCodePoints, DecodesEveryLengthAndReplacesMalformedSequences) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u32string points;
  };
  const Case cases[] = {
      {"ascii", "Cam 7", U"Cam 7"},
      {"two bytes", "Caf\xC3\xA9", U"Caf\u00E9"},
      {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"cut at the end", "ab\xC3", U"ab\uFFFD"},
      {"cut before a letter",
       "\xE2\x82"
       "A",
       U"\uFFFDA"},
      {"lone continuation", "\x80x", U"\uFFFDx"},
      {"overlong", "\xC0\xAF", U"\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD"},
      {"invalid lead",
       "\xFF"
       "z",
       U"\uFFFDz"},
      {"empty", "", U""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::utf8ToCodePoints(c.utf8), c.points) << c.name;
}
