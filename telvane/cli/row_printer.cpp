/*
 * Prints the searched device rows in the format printRows is given. A table is aligned here, while
 * JSON and CSV come from an export table handed to toJson or toCsv. Both paths take their column
 * names from the mode's layout. With withOrigin they add where each row came from, read from
 * rowOrigin, where an empty origin means broadcast. The table joins source and range into one
 * column; the exports keep them as two.
 */
#include "telvane/cli/row_printer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "telvane/devicelist/list_export.h"

namespace telvane::cli {

namespace {

constexpr const char* kSourceKey = "source";
constexpr const char* kRangeKey = "range";

// An empty origin marks a broadcast row; any other origin is the range that found it.
std::string sourceOf(const DeviceRowStore& rows, int row) {
  return rows.rowOrigin(row).empty() ? "broadcast" : "range";
}

void printTable(std::ostream& out, const DeviceRowStore& rows, std::span<const ColumnSpec> columns, bool withOrigin) {
  // The table has one origin column after the layout's columns, so count is one more with
  // withOrigin.
  const size_t count = columns.size() + (withOrigin ? 1 : 0);
  auto cell = [&](int r, size_t c) -> std::string {
    if (c < columns.size()) return rows.text(r, static_cast<int>(c));
    const std::string origin = rows.rowOrigin(r);
    return origin.empty() ? "broadcast" : "range " + origin;
  };
  auto header = [&](size_t c) { return c < columns.size() ? std::string(columns[c].name) : std::string(kSourceKey); };
  std::vector<size_t> widths;
  // Widths are counted in UTF-16 units by platform::utf16Length. Each starts at its header's width
  // and is then widened by every cell in that column.
  for (size_t c = 0; c < count; ++c) widths.push_back(platform::utf16Length(header(c)));
  for (int r = 0; r < rows.rowCount(); ++r)
    for (size_t c = 0; c < count; ++c) widths[c] = std::max(widths[c], platform::utf16Length(cell(r, c)));
  auto line = [&](auto textOf) {
    std::string s;
    for (size_t c = 0; c < count; ++c) {
      std::string t = textOf(c);
      s += t;
      // Every cell but the last is padded to its column's width plus two spaces. For example,
      // width 8 and text "abc" give 7 spaces. The last cell gets no trailing spaces.
      if (c + 1 < count) s += std::string(widths[c] - platform::utf16Length(t) + 2, ' ');
    }
    out << s << '\n';
  };
  line(header);
  for (int r = 0; r < rows.rowCount(); ++r) line([&](size_t c) { return cell(r, c); });
}

// Every row and column, and with `withOrigin` where each row came from: its source ("broadcast"
// or "range") and the range that found it.
ListExportTable wholeList(const DeviceRowStore& rows, std::span<const ColumnSpec> columns, bool withOrigin) {
  std::vector<std::string> headers;
  for (const auto& c : columns) headers.emplace_back(c.name);
  ListExportTable table = makeExportTable(rows, std::move(headers));
  if (withOrigin) {
    table.headers.emplace_back(kSourceKey);
    table.headers.emplace_back(kRangeKey);
    // Each export row is indexed by its store row, so the source and range cells land on the row
    // they describe.
    for (int r = 0; r < rows.rowCount(); ++r) {
      table.rows[static_cast<size_t>(r)].push_back(sourceOf(rows, r));
      table.rows[static_cast<size_t>(r)].push_back(rows.rowOrigin(r));
    }
  }
  return table;
}

}  // namespace

void printRows(std::ostream& out, const DeviceRowStore& rows, SearchMode mode, OutputFormat format, bool withOrigin) {
  const auto columns = columnLayout(mode);
  // The switch covers all three formats, so every call prints something.
  switch (format) {
    case OutputFormat::Table:
      printTable(out, rows, columns, withOrigin);
      break;
    case OutputFormat::Json:
      out << toJson(wholeList(rows, columns, withOrigin));
      break;
    case OutputFormat::Csv:
      out << toCsv(wholeList(rows, columns, withOrigin));
      break;
  }
}

}  // namespace telvane::cli
