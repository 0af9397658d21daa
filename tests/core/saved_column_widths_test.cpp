/*
 * Checks the text form of saved list column widths: hex digits of a little-endian 32-bit count,
 * then one little-endian 32-bit value per width. Formatting and parsing round-trip, and the parser
 * returns no value for damaged text instead of a partial list. Reading looks up a control's id as
 * a key under the [ListCtrls] section of an INI file and fails on a missing file, a missing key or
 * an unparsable value.
 */
#include "telvane/devicelist/saved_column_widths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(SavedColumnWidths, ValuesRoundTripAndDamagedOnesAreRefused) {
  const std::vector<int> widths = {50, 80, 100, 150, 0, 65535};
  const std::string text = telvane::formatSavedColumnWidths(widths);
  EXPECT_EQ(text.substr(0, 8), "06000000") << "a little-endian count first";
  EXPECT_EQ(telvane::parseSavedColumnWidths(text), widths);

  struct Case {
    const char* text;
    const char* why;
  };
  // FFFFFFFF read as signed is a count of -1, and 41000000 is a count of 65, which is refused as
  // more columns than any list has.
  for (Case c : {Case{"", "empty"}, Case{"0100000032", "count of 1 but short"},
                 Case{"010000003200000000", "trailing bytes"}, Case{"0100000032000", "odd length"},
                 Case{"01000000ZZ000000", "not hexadecimal"}, Case{"FFFFFFFF", "negative count"},
                 Case{"01000000FFFFFFFF", "negative width"}, Case{"41000000", "more columns than any list has"}})
    EXPECT_FALSE(telvane::parseSavedColumnWidths(c.text).has_value()) << c.why;
  EXPECT_EQ(telvane::parseSavedColumnWidths("00000000"), std::vector<int>{});
  // Lower-case digits read the same.
  EXPECT_EQ(telvane::parseSavedColumnWidths("0100000032000000"), std::vector<int>{50});
  EXPECT_EQ(telvane::parseSavedColumnWidths("01000000ff000000"), std::vector<int>{255});
}

TEST(SavedColumnWidths, ReadFromTheListCtrlsSectionByControlId) {
  // The process id in the name keeps concurrent test runs from sharing one file.
  const auto file = std::filesystem::temp_directory_path() / ("widths_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(file) << "[ListCtrls]\n1000=" << telvane::formatSavedColumnWidths({1, 2, 3}) << "\n1001=zz\n";
  EXPECT_EQ(telvane::readSavedColumnWidths(file.string(), 1000), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(telvane::readSavedColumnWidths(file.string(), 1001).has_value());
  EXPECT_FALSE(telvane::readSavedColumnWidths(file.string(), 1002).has_value());
  EXPECT_FALSE(telvane::readSavedColumnWidths("/nonexistent/Telvane.ini", 1000).has_value());
  std::filesystem::remove(file);
}

}  // namespace
