// The range field beside Search: an address range (a routed subnet) that Search searches by
// unicast as well as the local links. Empty, Search is the plain broadcast search.
#include <QLineEdit>

#include "telvane/app/kestrin_dlg.h"
#include "telvane/skin/dialog_units.h"

namespace telvane {

void CKestrinDlg::createRangeField() {
  rangeField_ = new QLineEdit(this);
  rangeField_->setObjectName(QString::number(kRangeField));
  // Right of the "Onvif MultitudeNetmask" label, on the Search button's line, left of the list's
  // filter box.
  rangeField_->setGeometry(dluToPixels(210, 55, 86, 12, kVerdana8Units, this));
  rangeField_->setPlaceholderText(QStringLiteral("Range, e.g. 10.2.0.0/24"));
  rangeField_->setToolTip(
      QStringLiteral("An address range that Search also searches address by address (a subnet behind a router); "
                     "empty: the local network only"));
  // Enter in the field reaches the window, which searches as for Enter anywhere in it.
  rangeField_->setAccessibleName(QStringLiteral("Search range"));
}

bool CKestrinDlg::readRangeField(SearchRequest& request) {
  if (!rangeField_) return true;
  const std::string text = rangeField_->text().trimmed().toStdString();
  if (text.empty()) return true;
  RangeParse parsed = parseAddressRange(text);
  if (!parsed.range) {
    showMessage(parsed.error);
    rangeField_->setFocus();
    rangeField_->selectAll();
    return false;
  }
  request.ranges = {*parsed.range};
  return true;
}

}  // namespace telvane
