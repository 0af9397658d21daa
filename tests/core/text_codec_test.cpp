// Platform text: UTF-8 to wide characters for the list's collation, malformed input included.
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8ToWide, DecodesEveryLengthAndReplacesMalformedSequences) {
  // The four-byte case expects a single wchar_t holding 0x1F600, which takes a 32-bit wide
  // character. A 16-bit one would hold a surrogate pair instead.
  static_assert(sizeof(wchar_t) >= 4, "these expectations are for 32-bit wide characters");
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
  };
  // Each malformed sequence becomes one U+FFFD. A byte that ends a sequence early is then read on
  // its own, which is why cut before a letter keeps its A.
  const Case cases[] = {
      {"ascii", "Cam 7", L"Cam 7"},
      {"two bytes", "Caf\xC3\xA9", L"Caf\u00E9"},
      {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"cut at the end", "ab\xC3", L"ab\uFFFD"},
      {"cut before a letter",
       "\xE2\x82"
       "A",
       L"\uFFFDA"},
      {"lone continuation", "\x80x", L"\uFFFDx"},
      {"overlong", "\xC0\xAF", L"\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
      {"invalid lead",
       "\xFF"
       "z",
       L"\uFFFDz"},
      {"empty", "", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::utf8ToWide(c.utf8), c.wide) << c.name;
}
