#pragma once
// Prints the device list in list order: an aligned table, or a JSON array or CSV through the
// list's export writer.
#include <ostream>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"

namespace telvane::cli {

enum class OutputFormat { Table, Json, Csv };

// `withOrigin` adds where each row came from after the layout's columns: "Source" ("broadcast"
// or "range") and "Range" (the address range, empty for broadcast rows); the table shows them as
// one "Source" column ("range 10.2.0.0/24").
void printRows(std::ostream& out, const DeviceRowStore& rows, SearchMode mode, OutputFormat format,
               bool withOrigin = false);

}  // namespace telvane::cli
