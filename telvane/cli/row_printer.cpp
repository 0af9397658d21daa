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

constexpr const char* kSourceKey = "source";
constexpr const char* kRangeKey = "range";

std::string sourceOf(const DeviceRowStore& rows, int row) {
  return rows.rowOrigin(row).empty() ? "broadcast" : "range";
}

void printTable(std::ostream& out, const DeviceRowStore& rows, std::span<const ColumnSpec> columns, bool withOrigin) {
  const size_t count = columns.size() + (withOrigin ? 1 : 0);
  auto cell = [&](int r, size_t c) -> std::string {
    if (c < columns.size()) return rows.text(r, static_cast<int>(c));
    const std::string origin = rows.rowOrigin(r);
    return origin.empty() ? "broadcast" : "range " + origin;
  };
  auto header = [&](size_t c) { return c < columns.size() ? std::string(columns[c].name) : std::string(kSourceKey); };
  std::vector<size_t> widths;
  for (size_t c = 0; c < count; ++c) widths.push_back(platform::utf16Length(header(c)));
  for (int r = 0; r < rows.rowCount(); ++r)
    for (size_t c = 0; c < count; ++c) widths[c] = std::max(widths[c], platform::utf16Length(cell(r, c)));
  auto line = [&](auto textOf) {
    std::string s;
    for (size_t c = 0; c < count; ++c) {
      std::string t = textOf(c);
      s += t;
      if (c + 1 < count) s += std::string(widths[c] - platform::utf16Length(t) + 2, ' ');
    }
    out << s << '\n';
  };
  line(header);
  for (int r = 0; r < rows.rowCount(); ++r) line([&](size_t c) { return cell(r, c); });
}

}  // namespace

void printRows(std::ostream& out, const DeviceRowStore& rows, SearchMode mode, OutputFormat format, bool withOrigin) {
  const auto columns = columnLayout(mode);
  switch (format) {
    case OutputFormat::Table:
      printTable(out, rows, columns, withOrigin);
      break;
    case OutputFormat::Json: {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (int r = 0; r < rows.rowCount(); ++r) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        for (size_t c = 0; c < columns.size(); ++c)
          row[std::string(columns[c].name)] = rows.text(r, static_cast<int>(c));
        if (withOrigin) {
          row[kSourceKey] = sourceOf(rows, r);
          row[kRangeKey] = rows.rowOrigin(r);
        }
        array.push_back(std::move(row));
      }
      // Device texts are valid UTF-8 by construction; replace anything else rather than throw.
      out << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
      break;
    }
    case OutputFormat::Csv: {
      for (size_t c = 0; c < columns.size(); ++c) out << (c ? "," : "") << csvField(std::string(columns[c].name));
      if (withOrigin) out << ',' << kSourceKey << ',' << kRangeKey;
      out << "\r\n";
      for (int r = 0; r < rows.rowCount(); ++r) {
        for (size_t c = 0; c < columns.size(); ++c)
          out << (c ? "," : "") << csvField(rows.text(r, static_cast<int>(c)));
        if (withOrigin) out << ',' << sourceOf(rows, r) << ',' << csvField(rows.rowOrigin(r));
        out << "\r\n";
      }
      break;
    }
  }
}

}  // namespace telvane::cli
