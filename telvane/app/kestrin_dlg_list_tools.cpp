// The tools over the device list: the filter box and the export of what the list shows.
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/devicelist/list_export.h"
#include "telvane/skin/dialog_units.h"

namespace telvane {

namespace {

const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kJsonFilter = QStringLiteral("JSON (*.json)");

// Enter in the window starts a search, which clears the list: in the filter box it only ends the
// typing. Escape empties the box.
class FilterKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        return true;
      case Qt::Key_Escape:
        if (edit) edit->clear();
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void CKestrinDlg::createListTools() {
  // Over the list's right end, level with the Search button; the ONVIF option keeps the left.
  listFilter_ = new QLineEdit(this);
  listFilter_->setObjectName(QString::number(kListFilter));
  listFilter_->setGeometry(dluToPixels(300, 55, 90, 12, kVerdana8Units, this));
  listFilter_->setPlaceholderText(QStringLiteral("Filter"));
  listFilter_->setToolTip(QStringLiteral("Shows the rows that contain this text in any column"));
  listFilter_->setClearButtonEnabled(true);
  listFilter_->installEventFilter(new FilterKeys(listFilter_));
  connect(listFilter_, &QLineEdit::textChanged, list_, &CSortListCtrl::setFilterText);

  exportButton_ = new QPushButton(QStringLiteral("Export..."), this);
  exportButton_->setObjectName(QString::number(kExportList));
  exportButton_->setGeometry(dluToPixels(394, 54, 38, 14, kVerdana8Units, this));
  exportButton_->setAutoDefault(false);
  exportButton_->setToolTip(QStringLiteral("Saves the rows and columns shown to a CSV or JSON file"));
  connect(exportButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onExportList);
}

void CKestrinDlg::onExportList() {
  QFileDialog dialog(this, QStringLiteral("Export List"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({kCsvFilter, kJsonFilter});
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  dialog.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
  dialog.selectFile(QStringLiteral("devices.csv"));
  // A name typed without an extension takes the chosen type's.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter == kJsonFilter ? QStringLiteral("json") : QStringLiteral("csv"));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  exportListTo(dialog.selectedFiles().constFirst(),
               dialog.selectedNameFilter() == kJsonFilter ? ExportFormat::Json : ExportFormat::Csv);
}

bool CKestrinDlg::exportListTo(const QString& path, ExportFormat unnamed) {
  const ExportFormat format = exportFormatOfPath(path.toStdString()).value_or(unnamed);
  const std::string text = formatTable(list_->shownTable(), format);
  // Written beside the target and renamed over it at the end: a failure leaves any older file
  // whole and no partial one.
  QSaveFile file(path);
  bool written = file.open(QIODevice::WriteOnly);
  if (written) written = file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  if (written) written = file.commit();
  if (!written) {
    const QString reason = file.errorString();
    file.cancelWriting();
    showMessage(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, reason).toStdString());
  }
  return written;
}

}  // namespace telvane
