#pragma once
// The device list written out as CSV or JSON: the columns and rows the caller chose (the window
// passes what the user sees, the command line the whole list), in the order given. One writer
// for both front ends, so that a file saved from the window and the command line's output agree.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telvane/devicelist/device_row_store.h"

namespace telvane {

// A table to write: a header per column and, per row, one text per header in the same order.
// A front end that reports one more field appends a header and a text to every row.
struct ListExportTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

enum class ExportFormat { Csv, Json };

// Rows `rows` of `list` (in the order given), each cut down to the list columns `columns` (in the
// order given, one header per column). Positions outside the list give empty texts.
ListExportTable makeExportTable(const DeviceRowStore& list, std::span<const int> rows, std::span<const int> columns,
                                std::vector<std::string> headers);
// Every row and every column of `list`, in list order; `headers` names the columns in order.
ListExportTable makeExportTable(const DeviceRowStore& list, std::vector<std::string> headers);

// CSV after RFC 4180: a header line, then a line per row, every line ended by CRLF; a field that
// holds a comma, a double quote, CR or LF is quoted and its quotes doubled. Texts stay UTF-8.
std::string toCsv(const ListExportTable& table);
// A JSON array with an object per row whose keys are the headers, in column order, indented by
// two spaces and ended by a newline. Bytes that are not UTF-8 become U+FFFD.
std::string toJson(const ListExportTable& table);
std::string formatTable(const ListExportTable& table, ExportFormat format);

// The format a file name asks for by its extension (".csv" or ".json", any case); none when it
// has another or none.
std::optional<ExportFormat> exportFormatOfPath(std::string_view path);

}  // namespace telvane
