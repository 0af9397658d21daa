#pragma once
// Prints the device list in list order: an aligned table, or a JSON array or CSV through the
// list's export writer.
#include <ostream>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"

namespace telvane::cli {

enum class OutputFormat { Table, Json, Csv };

void printRows(std::ostream& out, const DeviceRowStore& rows, SearchMode mode, OutputFormat format);

}  // namespace telvane::cli
