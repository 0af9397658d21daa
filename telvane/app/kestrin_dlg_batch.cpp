// Batch Modify IP in the window: the Batch button under Modify IP opens the plan of the rows
// chosen in the list; the dialog drives the core's batch runner on this window's loop, through
// the same change channel, libraries and login state as the window's own Modify IP.
#include <QPushButton>

#include "telvane/app/batch_modify_dialog.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/libraries/device_library_set.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/skin/dialog_units.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

void CKestrinDlg::createBatchButton() {
  // Under Modify IP, in the part of the panel that neither search mode fills.
  batchButton_ = new QPushButton(QStringLiteral("Batch..."), this);
  batchButton_->setObjectName(QString::number(kBatchModify));
  batchButton_->setGeometry(dluToPixels(472, 278, 70, 14, kVerdana8Units, this));
  batchButton_->setAutoDefault(false);
  batchButton_->setAccessibleName(QStringLiteral("Batch Modify IP"));
  batchButton_->setToolTip(
      QStringLiteral("Gives the rows chosen with Ctrl/Shift+click consecutive addresses from a start address"));
  connect(batchButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onBatchModify);
  // It belongs to the Modify panel: gone while the upgrade panel is open. Connected after the
  // tabs' own handlers, so it follows what they decided (a busy upgrade keeps its panel open).
  auto followPanel = [this] { batchButton_->setVisible(upgradePanel_ == nullptr || upgradePanel_->isHidden()); };
  connect(modifyTab_, &QAbstractButton::clicked, this, followPanel);
  connect(upgradeTab_, &QAbstractButton::clicked, this, followPanel);
}

void CKestrinDlg::createBatchModify() {
  // Devices still on one factory address get a row each, told apart by their MAC (which the
  // change commands carry), so that a delivery can be given its addresses in one batch. The Old
  // layout's decoder keeps its own rule, and the batch's plan refuses shared addresses there.
  if (search_ && mode_ == SearchMode::New) search_->discovery().setSharedAddressRows(SharedAddressRows::ApartByMac);
}

void CKestrinDlg::onBatchModify() {
  if (batchDialog_ && batchDialog_->running()) {
    batchDialog_->show();
    batchDialog_->raise();
    batchDialog_->activateWindow();
    return;
  }
  if (!changeChannel_) return;
  IDeviceLibraries* libraries = options_.deviceLibraries ? options_.deviceLibraries : deviceLibraries_.get();
  if (libraries == nullptr) return;
  updateData(true);
  BatchModifyContext context{mode_,      *list_,    selectedListRows(), selected_, *changeChannel_,
                             *libraries, sessions_, dispatch_,          *this,     *this};
  batchDialog_.reset();
  batchDialog_ = std::make_unique<CBatchModifyDialog>(std::move(context), this);
  batchDialog_->show();
}

void CKestrinDlg::endBatch() { batchDialog_.reset(); }

}  // namespace telvane
