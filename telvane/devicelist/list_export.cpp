/*
 * Turns the chosen rows and columns of the row store into a table of texts, then writes that table
 * as CSV or JSON. makeExportTable copies the texts cell by cell. toCsv and toJson both take the
 * header count as the row width, so short rows are padded with empty texts and extra texts are
 * ignored. formatTable picks a writer, and exportFormatOfPath picks a format from a file name.
 */
#include "telvane/devicelist/list_export.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace telvane {

namespace {

void appendCsvField(std::string& out, const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    out += s;
    return;
  }
  // Example: a"b,c is written as "a""b,c".
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// count is the header count: with three headers and the row {a, b} the line is a,b, and texts past
// count are dropped.
void appendCsvLine(std::string& out, const std::vector<std::string>& fields, size_t count) {
  for (size_t c = 0; c < count; ++c) {
    if (c) out += ',';
    if (c < fields.size()) appendCsvField(out, fields[c]);
  }
  out += "\r\n";
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  // Each character goes through unsigned char before tolower, which is undefined for negative
  // values other than EOF.
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

ListExportTable makeExportTable(const DeviceRowStore& list, std::span<const int> rows, std::span<const int> columns,
                                std::vector<std::string> headers) {
  ListExportTable table;
  table.headers = std::move(headers);
  table.rows.reserve(rows.size());
  for (int r : rows) {
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    // The store answers an empty text for a position it does not have.
    for (int c : columns) texts.push_back(list.text(r, c));
    table.rows.push_back(std::move(texts));
  }
  return table;
}

ListExportTable makeExportTable(const DeviceRowStore& list, std::vector<std::string> headers) {
  std::vector<int> rows(static_cast<size_t>(list.rowCount()));
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<int>(r);
  // The columns come from the number of headers, so fewer headers than the store has columns
  // exports only the leading ones.
  std::vector<int> columns(headers.size());
  for (size_t c = 0; c < columns.size(); ++c) columns[c] = static_cast<int>(c);
  return makeExportTable(list, rows, columns, std::move(headers));
}

std::string toCsv(const ListExportTable& table) {
  std::string out;
  const size_t count = table.headers.size();
  appendCsvLine(out, table.headers, count);
  for (const auto& row : table.rows) appendCsvLine(out, row, count);
  return out;
}

std::string toJson(const ListExportTable& table) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& texts : table.rows) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    // A repeated header name becomes one key, holding the text of the last such column.
    for (size_t c = 0; c < table.headers.size(); ++c) row[table.headers[c]] = c < texts.size() ? texts[c] : "";
    array.push_back(std::move(row));
  }
  // Device texts are valid UTF-8 by construction; replace anything else rather than throw.
  return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string formatTable(const ListExportTable& table, ExportFormat format) {
  // Any format other than Json gives CSV.
  return format == ExportFormat::Json ? toJson(table) : toCsv(table);
}

std::optional<ExportFormat> exportFormatOfPath(std::string_view path) {
  if (endsWithNoCase(path, ".csv")) return ExportFormat::Csv;
  if (endsWithNoCase(path, ".json")) return ExportFormat::Json;
  return std::nullopt;
}

}  // namespace telvane
