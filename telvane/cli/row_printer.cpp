#include "telvane/cli/row_printer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/text_codec.h"

namespace telvane::cli {

namespace {

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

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

}  // namespace

void printRows(std::ostream& out, const DeviceRowStore& rows, SearchMode mode, OutputFormat format) {
  const auto columns = columnLayout(mode);
  switch (format) {
    case OutputFormat::Table:
      printTable(out, rows, columns);
      break;
    case OutputFormat::Json: {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (int r = 0; r < rows.rowCount(); ++r) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        for (size_t c = 0; c < columns.size(); ++c)
          row[std::string(columns[c].name)] = rows.text(r, static_cast<int>(c));
        array.push_back(std::move(row));
      }
      // Device texts are valid UTF-8 by construction; replace anything else rather than throw.
      out << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
      break;
    }
    case OutputFormat::Csv: {
      for (size_t c = 0; c < columns.size(); ++c) out << (c ? "," : "") << csvField(std::string(columns[c].name));
      out << "\r\n";
      for (int r = 0; r < rows.rowCount(); ++r) {
        for (size_t c = 0; c < columns.size(); ++c)
          out << (c ? "," : "") << csvField(rows.text(r, static_cast<int>(c)));
        out << "\r\n";
      }
      break;
    }
  }
}

}  // namespace telvane::cli
