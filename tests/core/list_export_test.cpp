// The list's CSV and JSON writer: quoting, chosen rows and columns in the order given, empty
// lists, and the format a file name asks for.
#include "telvane/devicelist/list_export.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/csv_reader.h"

using namespace telvane;

namespace {

DeviceRowStore storeOf(const std::vector<std::vector<std::string>>& rows, int columns) {
  DeviceRowStore store(columns);
  for (const auto& r : rows) store.appendRow(r);
  return store;
}

}  // namespace

TEST(ListExportCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", "Cam 1", "Cam 1"},
      {"empty", "", ""},
      {"comma", "Hall, 1", "\"Hall, 1\""},
      {"quote", "6\" dome", "\"6\"\" dome\""},
      {"only quotes", "\"\"", "\"\"\"\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"CRLF", "a\r\nb", "\"a\r\nb\""},
      {"spaces kept", "  padded  ", "  padded  "},
      {"UTF-8 as it is", "大门 Kamera Ü", "大门 Kamera Ü"},
      {"semicolon and tab are plain", "a;b\tc", "a;b\tc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListExportTable table{{"Device Name", "IP address"}, {{c.text, "10.0.0.1"}}};
    const std::string csv = toCsv(table);
    EXPECT_EQ(csv, "Device Name,IP address\r\n" + c.written + ",10.0.0.1\r\n");
    // A strict reader gets the text back whole.
    const auto records = testsupport::readCsv(csv);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[1], (std::vector<std::string>{c.text, "10.0.0.1"}));
  }
}

TEST(ListExportCsv, HeadersAreQuotedLikeFields) {
  ListExportTable table{{"Name, full", "Type"}, {}};
  EXPECT_EQ(toCsv(table), "\"Name, full\",Type\r\n");
}

TEST(ListExportJson, TextsRoundTripAndKeysKeepColumnOrder) {
  ListExportTable table{{"Type", "Index", "Device Name"},
                        {{"900", "2", "Hall \"A\", 1\r\n\ttab \\ back"}, {"12", "1", "大门"}}};
  const std::string json = toJson(table);
  ASSERT_EQ(json.back(), '\n');
  const auto parsed = nlohmann::ordered_json::parse(json);
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Index", "Device Name"}));
  EXPECT_EQ(parsed[0]["Device Name"], "Hall \"A\", 1\r\n\ttab \\ back");
  EXPECT_EQ(parsed[1]["Device Name"], "大门");
  EXPECT_EQ(parsed[1]["Type"], "12");
}

TEST(ListExportJson, IsIndentedByTwoSpaces) {
  ListExportTable table{{"A", "B"}, {{"1", "2"}}};
  EXPECT_EQ(toJson(table), "[\n  {\n    \"A\": \"1\",\n    \"B\": \"2\"\n  }\n]\n");
}

TEST(ListExportJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  ListExportTable table{{"Device Name"}, {{std::string("Cam\xff\xfe", 5)}}};
  std::string json;
  ASSERT_NO_THROW(json = toJson(table));
  EXPECT_EQ(nlohmann::json::parse(json)[0]["Device Name"], "Cam\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ListExport, EmptyListGivesHeadersOnlyOrEmptyArray) {
  const DeviceRowStore store(3);
  const ListExportTable table = makeExportTable(store, {"Index", "Model", "Type"});
  EXPECT_TRUE(table.rows.empty());
  EXPECT_EQ(toCsv(table), "Index,Model,Type\r\n");
  EXPECT_EQ(toJson(table), "[]\n");
  EXPECT_EQ(formatTable(table, ExportFormat::Json), "[]\n");
  EXPECT_EQ(formatTable(table, ExportFormat::Csv), "Index,Model,Type\r\n");
}

TEST(ListExport, ChosenRowsAndColumnsInTheOrderGiven) {
  const DeviceRowStore store =
      storeOf({{"1", "a", "10.0.0.1", "x"}, {"2", "b", "10.0.0.2", "y"}, {"3", "c", "10.0.0.3", "z"}}, 4);
  struct Case {
    const char* name;
    std::vector<int> rows;
    std::vector<int> columns;
    std::vector<std::string> headers;
    std::string csv;
  };
  const std::vector<Case> cases = {
      {"whole list in order",
       {0, 1, 2},
       {0, 1, 2, 3},
       {"I", "N", "IP", "T"},
       "I,N,IP,T\r\n1,a,10.0.0.1,x\r\n2,b,10.0.0.2,y\r\n3,c,10.0.0.3,z\r\n"},
      {"columns moved and one left out",
       {0, 1, 2},
       {2, 0, 3},
       {"IP", "I", "T"},
       "IP,I,T\r\n10.0.0.1,1,x\r\n10.0.0.2,2,y\r\n10.0.0.3,3,z\r\n"},
      {"filtered rows keep their numbers", {0, 2}, {0, 1}, {"I", "N"}, "I,N\r\n1,a\r\n3,c\r\n"},
      {"rows in the order given", {2, 0}, {1}, {"N"}, "N\r\nc\r\na\r\n"},
      {"positions outside the list are empty", {1, 7, -1}, {1, 9}, {"N", "X"}, "N,X\r\nb,\r\n,\r\n,\r\n"},
      {"no rows", {}, {1, 2}, {"N", "IP"}, "N,IP\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ListExportTable table = makeExportTable(store, c.rows, c.columns, c.headers);
    EXPECT_EQ(table.headers, c.headers);
    EXPECT_EQ(toCsv(table), c.csv);
  }
}

TEST(ListExport, WholeListFollowsTheStoreOrderAfterASort) {
  DeviceRowStore store = storeOf({{"1", "b", "10.0.0.10"}, {"2", "a", "10.0.0.9"}}, 3);
  store.sortByColumn(1);
  EXPECT_EQ(toCsv(makeExportTable(store, {"Index", "Name", "IP"})),
            "Index,Name,IP\r\n1,a,10.0.0.9\r\n2,b,10.0.0.10\r\n");
}

TEST(ListExport, AnotherFieldIsOneHeaderAndOneTextPerRow) {
  const DeviceRowStore store = storeOf({{"1", "a"}, {"2", "b"}}, 2);
  ListExportTable table = makeExportTable(store, {"Index", "Name"});
  table.headers.push_back("Extra");
  for (auto& row : table.rows) row.push_back("yes");
  EXPECT_EQ(toCsv(table), "Index,Name,Extra\r\n1,a,yes\r\n2,b,yes\r\n");
  EXPECT_EQ(nlohmann::json::parse(toJson(table))[1]["Extra"], "yes");
}

TEST(ListExport, RowsShorterThanTheHeadersAreFilledWithEmptyTexts) {
  ListExportTable table{{"A", "B", "C"}, {{"1"}}};
  EXPECT_EQ(toCsv(table), "A,B,C\r\n1,,\r\n");
  EXPECT_EQ(nlohmann::json::parse(toJson(table))[0]["C"], "");
}

TEST(ListExport, FormatFollowsTheFileExtension) {
  struct Case {
    const char* path;
    std::optional<ExportFormat> format;
  };
  const std::vector<Case> cases = {
      {"/tmp/list.csv", ExportFormat::Csv},
      {"/tmp/list.CSV", ExportFormat::Csv},
      {"list.json", ExportFormat::Json},
      {"/tmp/a.b/List.Json", ExportFormat::Json},
      {"/tmp/list.txt", std::nullopt},
      {"/tmp/list", std::nullopt},
      {"/tmp/csv", std::nullopt},
      {"/tmp/list.json.bak", std::nullopt},
      {"", std::nullopt},
      {".json", ExportFormat::Json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exportFormatOfPath(c.path), c.format);
  }
}
