#pragma once
// The device list control: a table view over the core row store, with the sort-on-header-click
// behaviour of the list (numeric order for the address columns, renumbering after each sort).
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "telvane/devicelist/device_list.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/devicelist/gui/device_table_model.h"
#include "telvane/devicelist/gui/sort_header_ctrl.h"
#include "telvane/devicelist/list_export.h"
#include "telvane/discovery/device_record.h"

namespace telvane {

class CSortListCtrl : public QTableView, public IDeviceList {
  Q_OBJECT
 public:
  explicit CSortListCtrl(QWidget* parent = nullptr);
  ~CSortListCtrl() override;

  // Sets the grid lines and full-row selection, creates the layout's columns with their widths,
  // then applies the widths saved under the control's id in the profile file when their number
  // matches the number of columns. Called once.
  //
  // Without saved widths the layout's widths are fitted to the list's font: an address or MAC
  // column is widened until any dotted address or MAC fits in full, and the Old layout's nine
  // columns are then kept within the list's width (a vertical scroll bar's room kept free) by
  // narrowing the other columns, no further than their headers. The fit follows font and size
  // changes; saved widths always win.
  void createColumns(SearchMode mode, const std::string& profileFile, int controlId);
  // The width a column needs to show `text` in full in the list's font (margins and grid line
  // included).
  int cellWidthFor(const QString& text) const;
  int columnCount() const { return store_.columnCount(); }

  // IDeviceList
  int rowCount() const override { return store_.rowCount(); }
  const std::string& text(int row, int column) const override { return store_.text(row, column); }
  bool containsText(int column, std::string_view value) const override { return store_.containsText(column, value); }
  int appendRow(std::vector<std::string> texts) override { return store_.appendRow(std::move(texts)); }
  void setRedraw(bool on) override;
  void setRowOrigin(int row, std::string origin) override { store_.setRowOrigin(row, std::move(origin)); }
  std::string rowOrigin(int row) const override { return store_.rowOrigin(row); }

  // Removes every row, and with them the highlight. The sort column and direction, and the
  // header's arrow, stay.
  void clearRows();

  // A click on header section `column`. The highlighted device stays highlighted at its new place
  // (sortedRowMoved tells where it went).
  void onColumnClick(int column);

  // The highlighted row, -1 when none.
  int highlightedRow() const;
  // Every selected row (Ctrl/Shift+click select several), in list order.
  std::vector<int> selectedRows() const;
  // Highlights row `row` alone (none for -1) without reporting it as the user's move.
  void highlightRow(int row);

  // The row under a point of the viewport, -1 when the point is over no row.
  int hitTestRow(const QPoint& viewportPos) const;

  // Shows only the rows where some column's text contains `text` (ignoring case and the blanks
  // around it); an empty text shows every row. Rows are hidden, never removed or moved, so row
  // positions and "Index" numbers stay as they are. Rows appended later, and the rows after a
  // sort, obey the same filter.
  void setFilterText(const QString& text);
  const QString& filterText() const { return filter_; }
  // The rows shown, top to bottom, and the columns shown (not hidden, not of zero width), left
  // to right as displayed.
  std::vector<int> shownRows() const;
  std::vector<int> shownColumns() const;
  // What the user sees, as a table to export.
  ListExportTable shownTable() const;

  CSortHeaderCtrl* sortHeader() const { return header_; }
  const DeviceRowStore& store() const { return store_; }

 signals:
  // The user moved the highlight to `row` (keyboard or mouse); not raised by sorting, clearing or
  // highlightRow().
  void highlightMoved(int row);
  // A sort moved the highlighted row from `before` to `after` (-1 when nothing was highlighted).
  void sortedRowMoved(int before, int after);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitColumns();
  bool rowMatchesFilter(int row) const;
  void applyFilter(int first, int last);
  void onCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
  // The row whose texts, the renumbered Index column aside, equal `texts`; -1 when none.
  int findRow(const std::vector<std::string>& texts) const;
  std::vector<std::string> rowTexts(int row) const;

  bool movingHighlight_ = false;
  QString filter_;
  DeviceRowStore store_;
  SearchMode mode_ = SearchMode::New;
  std::vector<int> layoutWidths_;
  bool savedWidths_ = false;
  DeviceTableModel* model_;
  CSortHeaderCtrl* header_;
};

}  // namespace telvane
