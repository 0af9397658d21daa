// The device list's text order is the program's own rule, not the locale's: the same under C as
// under a UTF-8 locale (ctest runs this test under both). The process adopts the user's locale
// first, as the desktop program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "telvane/devicelist/device_row_store.h"

namespace telvane {
namespace {

// setlocale with an empty name takes the locale from the environment.
class UserLocale : public testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_ALL, ""); }
};
// Registering through a namespace-scope initializer adds the environment before any test runs, and
// gtest takes ownership of the object.
testing::Environment* const userLocale = testing::AddGlobalTestEnvironment(new UserLocale);

TEST(TextSortOrder, PairsInTheirOrder) {
  struct Case {
    const char* before;
    const char* after;
    const char* why;
  };
  // Read together, the cases give the levels in order. Base letters compare first, with case,
  // accents and punctuation ignored; accents come next, then case with lower first, then
  // punctuation such as hyphens, apostrophes and blanks. Digits compare as text, so 10 precedes 9
  // and both precede letters.
  const Case cases[] = {
      {"apple", "Banana", "letters first without case"},
      {"a", "A", "then lower case before upper case"},
      {"camera", "Camera", "at the first difference of case"},
      {"A", "b", "case only breaks ties"},
      {"Cam", "Camera", "a prefix first"},
      {"Cafe", "Caf\xC3\xA9", "unaccented before accented"},
      {"Caf\xC3\xA9", "Cafeteria", "accents only break ties"},
      {"caf\xC3\xA9", "Caf\xC3\xA9", "accent before case"},
      {"\xC3\x89tage", "Ezra", "an accented capital sorts with its letter"},
      {"\xC3\xA9tage", "\xC3\x89tage", "lower before upper, accented too"},
      {"\xC3\x85ngstr\xC3\xB6m", "Zebra", "an accented letter sorts with its base letter"},
      {"coop", "co-op", "a hyphen counts only last"},
      {"co-op", "Co-op", "after case"},
      {"co-op", "cooper", "and never before the letters"},
      {"Front-Door", "Frontdoor 2", "a hyphenated name sorts as its letters"},
      {"o'neil", "oneill", "apostrophes as hyphens"},
      {"Cam 1", "Cam1", "a blank counts as punctuation"},
      {"#7", "10", "punctuation before digits"},
      {"10", "9", "digits as text"},
      {"99", "a", "digits before letters"},
      {"\xC3\xA6ther", "zulu", "a ligature sorts as its first letter"},
      {"\xD0\xB0\xD0\xB1", "\xD0\x90\xD0\x91", "Cyrillic: lower before upper"},
      {"\xD0\x90\xD0\x91", "\xD0\xB0\xD0\xB2", "Cyrillic: letters before case"},
      {"\xCE\xB1", "\xCE\x92", "Greek: letters before case"},
  };
  // Each pair is checked both ways, so compareText must give opposite signs, not merely a negative
  // result for the first argument.
  for (const Case& c : cases) {
    const std::string a = c.before, b = c.after;
    EXPECT_LT(compareText(a, b), 0) << a << " < " << b << ": " << c.why;
    EXPECT_GT(compareText(b, a), 0) << b << " > " << a << ": " << c.why;
  }
  // A string compares equal to itself, the empty string included.
  for (const char* t : {"", "Cam", "Caf\xC3\xA9", "co-op"}) EXPECT_EQ(compareText(t, t), 0) << t;
}

TEST(TextSortOrder, ColumnSortGivesOneOrder) {
  const std::vector<std::string> expected = {
      "#2 Yard",
      "12 Gate",
      "9 Gate",
      "ab",
      "Ab",
      "AB",
      "\xC3\x85ngstr\xC3\xB6m Lab",
      "cafe",
      "Cafe",
      "caf\xC3\xA9",
      "Caf\xC3\xA9",
      "Cafeteria",
      "coop",
      "co-op",
      "Co-op",
      "Front Door",
      "Frontdoor",
      "Front-Door",
      "Zebra",
      "\xD0\x9A\xD0\xB0\xD0\xBC",
  };
  // Reversing and then rotating by 7 leaves the input neither sorted nor reversed, so the result
  // cannot follow from the input order.
  std::vector<std::string> shuffled = expected;
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  // The store has three columns, and the names go in column 2. The other two columns are empty, so
  // only column 2 decides the order.
  DeviceRowStore rows(3);
  for (const std::string& name : shuffled) rows.appendRow({"", "", name});
  ASSERT_TRUE(rows.sortByColumn(2));
  std::vector<std::string> got;
  for (int i = 0; i < rows.rowCount(); ++i) got.push_back(rows.text(i, 2));
  // An exact match shows that no two distinct names compare equal, so how the sort treats ties
  // never decides the order.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace telvane
