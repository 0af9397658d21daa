#pragma once
// What the decoders need of the device list. The core row store implements it; the desktop list
// control implements it by forwarding to its store and suspending its repaint.
#include <string>
#include <string_view>
#include <vector>

namespace telvane {

class IDeviceList {
 public:
  virtual ~IDeviceList() = default;
  virtual int rowCount() const = 0;
  virtual const std::string& text(int row, int column) const = 0;
  // True when some row holds exactly `text` in `column` (same answer as reading every row).
  virtual bool containsText(int column, std::string_view text) const = 0;
  // Takes exactly one text per column, in column order; returns the new row's position.
  virtual int appendRow(std::vector<std::string> texts) = 0;
  // Repaint suspension around an append; a store without a view ignores it.
  virtual void setRedraw(bool on) = 0;
  // Where a row came from: empty for the broadcast search, else the address range ("10.2.0.0/24")
  // whose range search it lies in. Not a column: the layouts stay as they are. A list that does
  // not keep it ignores it.
  virtual void setRowOrigin(int /*row*/, std::string /*origin*/) {}
  virtual std::string rowOrigin(int /*row*/) const { return {}; }
};

}  // namespace telvane
