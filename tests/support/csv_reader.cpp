/*
 * Walks the text once with a single index, building each field character by character, adding it
 * to the current record at a comma and adding the record to the result at CRLF. A quoted field
 * runs to its closing quote, and a doubled quote inside it gives one quote character. Any broken
 * rule returns nullopt instead of a partial result, while empty text gives zero records.
 */
#include "tests/support/csv_reader.h"

namespace testsupport {

std::optional<CsvRecords> readCsv(std::string_view text) {
  CsvRecords records;
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return std::nullopt;  // unclosed quote
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r') return std::nullopt;
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\r') {
        if (text[i] == '"' || text[i] == '\n') return std::nullopt;
        field += text[i++];
      }
    }
    // Text that ends inside a record fails here. For example, "a,b" fails, while "a,b\r\n" gives
    // one record {a, b}.
    if (i >= text.size()) return std::nullopt;  // every record ends with CRLF
    if (text[i] == ',') {
      record.push_back(std::move(field));
      field.clear();
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != '\n') return std::nullopt;
    record.push_back(std::move(field));
    field.clear();
    records.push_back(std::move(record));
    record.clear();
    i += 2;
  }
  return records;
}

}  // namespace testsupport
