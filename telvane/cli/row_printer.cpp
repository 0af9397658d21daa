#include "telvane/cli/row_printer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "telvane/devicelist/list_export.h"

namespace telvane::cli {

namespace {

void printTable(std::ostream& out, const DeviceRowStore& rows, std::span<const ColumnSpec> columns) {
  std::vector<size_t> widths;
  for (const auto& c : columns) widths.push_back(platform::utf16Length(c.name));
  for (int r = 0; r < rows.rowCount(); ++r)
    for (size_t c = 0; c < columns.size(); ++c)
      widths[c] = std::max(widths[c], platform::utf16Length(rows.text(r, static_cast<int>(c))));
  auto line = [&](auto textOf) {
    std::string s;
    for (size_t c = 0; c < columns.size(); ++c) {
      std::string t = textOf(c);
      s += t;
      if (c + 1 < columns.size()) s += std::string(widths[c] - platform::utf16Length(t) + 2, ' ');
    }
    out << s << '\n';
  };
  line([&](size_t c) { return std::string(columns[c].name); });
  for (int r = 0; r < rows.rowCount(); ++r) line([&](size_t c) { return rows.text(r, static_cast<int>(c)); });
}

ListExportTable wholeList(const DeviceRowStore& rows, std::span<const ColumnSpec> columns) {
  std::vector<std::string> headers;
  for (const auto& c : columns) headers.emplace_back(c.name);
  return makeExportTable(rows, std::move(headers));
}

}  // namespace

void printRows(std::ostream& out, const DeviceRowStore& rows, SearchMode mode, OutputFormat format) {
  const auto columns = columnLayout(mode);
  switch (format) {
    case OutputFormat::Table:
      printTable(out, rows, columns);
      break;
    case OutputFormat::Json:
      out << toJson(wholeList(rows, columns));
      break;
    case OutputFormat::Csv:
      out << toCsv(wholeList(rows, columns));
      break;
  }
}

}  // namespace telvane::cli
