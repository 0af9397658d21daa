#pragma once
// Reads CSV back the way RFC 4180 defines it, strictly, so tests can check what a writer produced
// field by field. Answers nothing for text that breaks the rules (a bare quote inside an unquoted
// field, text after a closing quote, a record not ended by CRLF, an unclosed quote).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using CsvRecords = std::vector<std::vector<std::string>>;

std::optional<CsvRecords> readCsv(std::string_view text);

}  // namespace testsupport
