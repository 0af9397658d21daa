#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ini_file_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "Account.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeFile(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string readFile() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(platform::readProfileInt(file_, "SEARCHTYPE", "TYPE", 0), 0);
  EXPECT_EQ(platform::readProfileInt(file_, "SEARCHTYPE", "TYPE", 7), 7);
  EXPECT_FALSE(fs::exists(file_)) << "reading must not create the file";
  writeFile("[OTHER]\nTYPE=1\n[SEARCHTYPE]\nMODE=1\n");
  EXPECT_EQ(platform::readProfileInt(file_, "SEARCHTYPE", "TYPE", 5), 5);
  EXPECT_EQ(platform::readProfileString(file_, "SEARCHTYPE", "TYPE", "none"), "none");
}

TEST_F(IniFileTest, WriteCreatesTheFileAndReadsBack) {
  ASSERT_TRUE(platform::writeProfileString(file_, "SEARCHTYPE", "TYPE", "1"));
  ASSERT_TRUE(fs::exists(file_));
  EXPECT_EQ(platform::readProfileInt(file_, "SEARCHTYPE", "TYPE", 0), 1);
  ASSERT_TRUE(platform::writeProfileString(file_, "SEARCHTYPE", "TYPE", "0"));
  EXPECT_EQ(platform::readProfileInt(file_, "SEARCHTYPE", "TYPE", 9), 0);
  // One section, one key: a rewrite replaces the value instead of adding a second line.
  const std::string text = readFile();
  EXPECT_EQ(text.find("TYPE="), text.rfind("TYPE=")) << text;
  EXPECT_EQ(text.find("[SEARCHTYPE]"), text.rfind("[SEARCHTYPE]")) << text;
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutRegardToCase) {
  writeFile("[SearchType]\r\ntype = 1\r\n");
  struct Case {
    const char* section;
    const char* key;
  };
  for (Case c : {Case{"SEARCHTYPE", "TYPE"}, Case{"searchtype", "type"}, Case{"SearchType", "Type"}})
    EXPECT_EQ(platform::readProfileInt(file_, c.section, c.key, 0), 1) << c.section << "/" << c.key;

  // A write with other letter case updates the existing entry and keeps its spelling.
  ASSERT_TRUE(platform::writeProfileString(file_, "SEARCHTYPE", "TYPE", "0"));
  const std::string text = readFile();
  EXPECT_NE(text.find("[SearchType]"), std::string::npos) << text;
  EXPECT_NE(text.find("type=0"), std::string::npos) << text;
  EXPECT_EQ(text.find("TYPE="), std::string::npos) << text;
  EXPECT_EQ(platform::readProfileInt(file_, "searchtype", "type", 9), 0);
}

TEST_F(IniFileTest, WriteKeepsOtherSectionsKeysAndComments) {
  writeFile("; settings\n[A]\nx=1\n\n[SEARCHTYPE]\nother=abc\n\n[B]\ny=2\n");
  ASSERT_TRUE(platform::writeProfileString(file_, "SEARCHTYPE", "TYPE", "1"));
  EXPECT_EQ(platform::readProfileInt(file_, "A", "x", 0), 1);
  EXPECT_EQ(platform::readProfileInt(file_, "B", "y", 0), 2);
  EXPECT_EQ(platform::readProfileString(file_, "SEARCHTYPE", "other", ""), "abc");
  EXPECT_EQ(platform::readProfileInt(file_, "SEARCHTYPE", "TYPE", 0), 1);
  // The new key lands in its own section, not in the one after it.
  const std::string text = readFile();
  EXPECT_LT(text.find("TYPE=1"), text.find("[B]")) << text;
  EXPECT_NE(text.find("; settings"), std::string::npos);
  // A new section goes at the end.
  ASSERT_TRUE(platform::writeProfileString(file_, "NEW", "k", "v"));
  EXPECT_EQ(platform::readProfileString(file_, "new", "K", ""), "v");
  EXPECT_EQ(platform::readProfileInt(file_, "B", "y", 0), 2);
}

TEST_F(IniFileTest, IntegerValuesReadLikeDecimalText) {
  writeFile("[S]\na=42\nb= -7\nc=12abc\nd=abc\ne=\n");
  struct Case {
    const char* key;
    int expected;
  };
  for (Case c : {Case{"a", 42}, Case{"b", -7}, Case{"c", 12}, Case{"d", 0}, Case{"e", 0}})
    EXPECT_EQ(platform::readProfileInt(file_, "S", c.key, 99), c.expected) << c.key;
}

TEST_F(IniFileTest, WriteIntoAnUnwritableDirectoryFails) {
  const std::string missing = (dir_ / "no" / "such" / "dir" / "Account.ini").string();
  EXPECT_FALSE(platform::writeProfileString(missing, "S", "k", "v"));
}

}  // namespace
