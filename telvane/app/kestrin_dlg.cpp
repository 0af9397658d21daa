/*
 * Runs the main window's lifecycle and direct input. Construction starts both device libraries
 * with the same wait timings, makes their adapters and the controls, and routes the external-close
 * message; initDialog then runs the setup steps in a fixed order. Worker threads reach the UI only
 * through post(), which queues a dispatch onto the UI thread under postLock_. destroyWindow runs
 * its teardown once, ending the batch and logging out before the libraries are cleaned up. The
 * frameless window is dragged by its top band, and Enter and Escape are mapped to Search and to
 * nothing.
 */
#include "telvane/app/kestrin_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "telvane/app/batch_modify_dialog.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/command/library_timing.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/libraries/device_library_set.h"
#include "telvane/libraries/pellora_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/outside/quillet.h"
#include "telvane/skin/skin_resources.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

CKestrinDlg::CKestrinDlg(KestrinDlgOptions options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  // Defaults are filled first because messageBox and confirm are taken from options_ later on.
  options_.fillDefaults();
  setObjectName(QStringLiteral("102"));
  setWindowIcon(loadIconResource(kApplicationIconId));

  QV_NET_Startup();
  QV_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  // The flag lets destroyWindow call the two Cleanup functions once, and only after both Startups.
  librariesStarted_ = true;
  pellora_ = std::make_unique<CPelloraLibrary>(*this);
  quillet_ = std::make_shared<CQuilletLibrary>(*this, sessions_);

  createControls();
  // The external close ends the window with Cancel only in soft mode; otherwise the message is
  // ignored.
  dispatch_.route(WM_APP_EXTERNAL_CLOSE, this, [this](Message&) {
    if (options_.softMode) done(kIdCancel);
  });
  routeUpgradeMessages();
}

// destroyWindow is a no-op here after runModal; clearing acceptingPosts_ under the lock makes
// every later post() return false.
CKestrinDlg::~CKestrinDlg() {
  destroyWindow();
  std::lock_guard guard(postLock_);
  acceptingPosts_ = false;
}

void CKestrinDlg::initDialog() {
  setWindowTitle(QStringLiteral("Telvane"));
  readSearchMode();
  loadModeButtons();
  createUpgradePanel();
  applyModeLayout();
  createModifyCommand();
  createBatchModify();
  // Members are pushed into the controls last, once every control exists.
  updateData(false);
}

int CKestrinDlg::runModal() {
  int result = exec();
  destroyWindow();
  return result;
}

// The lock is held across the queueing, so the destructor cannot clear the flag between the check
// and the call; false tells the poster nothing was queued.
bool CKestrinDlg::post(Message message) {
  std::lock_guard guard(postLock_);
  if (!acceptingPosts_) return false;
  // A call queued to a window that is destroyed first is dropped with its message.
  QMetaObject::invokeMethod(
      this, [this, m = std::move(message)]() mutable { dispatch_.dispatch(m); }, Qt::QueuedConnection);
  return true;
}

void CKestrinDlg::onOK() { onSearch(); }

void CKestrinDlg::onCancel() {}

// QDialog's own OK and Cancel paths are redirected, so neither Enter nor Escape can end the
// window.
void CKestrinDlg::accept() { onOK(); }

void CKestrinDlg::reject() { onCancel(); }

void CKestrinDlg::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      onOK();
      return;
    case Qt::Key_Escape:
      onCancel();
      return;
    default:
      QDialog::keyPressEvent(e);
  }
}

bool CKestrinDlg::eventFilter(QObject* watched, QEvent* e) {
  // The list's clicks are hit-tested here rather than taken from the view's signals, so that a
  // click below the last row is seen too.
  if (list_ && watched == list_->viewport() &&
      (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(e);
    if (mouse->button() == Qt::LeftButton) {
      // A double-click arrives as press, release, double-click, release, so onListClick runs twice
      // around one onListDoubleClick; the event still reaches the view afterwards.
      if (e->type() == QEvent::MouseButtonRelease)
        onListClick(mouse->position().toPoint());
      else
        onListDoubleClick(mouse->position().toPoint());
    }
  }
  return QDialog::eventFilter(watched, e);
}

void CKestrinDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (background_.isNull())
    painter.fillRect(rect(), controlBackground_);
  else
    painter.drawImage(rect(), background_);
}

void CKestrinDlg::mousePressEvent(QMouseEvent* e) {
  // The window has no caption: its top band stands in for one.
  if (e->button() == Qt::LeftButton && e->position().y() < kDragBandHeight) {
    dragging_ = true;
    // A press at global (500,120) with the frame at (400,100) stores (100,20); moving the cursor
    // to (600,200) then moves the window to (500,180).
    dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(e);
}

void CKestrinDlg::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - dragOffset_);
  QDialog::mouseMoveEvent(e);
}

void CKestrinDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dragging_ = false;
  QDialog::mouseReleaseEvent(e);
}

void CKestrinDlg::closeEvent(QCloseEvent* e) {
  e->accept();
  closeWindow();
}

// Controls are read into members before the window ends with OK; the teardown is left to
// destroyWindow.
void CKestrinDlg::onCloseButton() {
  updateData(true);
  done(kIdOk);
}

void CKestrinDlg::onMinimize() { showMinimized(); }

void CKestrinDlg::closeWindow() {
  runTeardown();
  done(kIdCancel);
}

// Without a search controller nothing is counted; otherwise only the first call tears down, and
// later calls only raise the count.
void CKestrinDlg::runTeardown() {
  if (!search_) return;
  if (teardownCount_ == 0) search_->teardown();
  ++teardownCount_;
}

void CKestrinDlg::destroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  // A batch still running ends here, before the sessions it may hold are logged out.
  endBatch();
  logoutLibraries();
  if (!restartPending_) {
    if (teardownCount_ == 0) runTeardown();
    // done() is called only for a shown window.
    if (isVisible()) done(kIdCancel);
  }
  if (upgradePanel_) upgradePanel_->destroyPanel();
  // A search still held is stopped while the library is still there to stop it.
  if (search_) search_->stopWorkers();
  if (librariesStarted_) {
    QV_NET_Cleanup();
    ZT_NET_Cleanup();
    librariesStarted_ = false;
  }
  // Discovery threads are gone by now; nothing posts to this window any more.
  if (search_) search_->teardown();
}

void CKestrinDlg::showMessage(std::string_view text) {
  // The explicit length means the text needs no terminating zero.
  options_.messageBox(this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool CKestrinDlg::confirm(std::string_view text) {
  return options_.confirm(this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QWidget* CKestrinDlg::control(int id) const {
  // Only direct children are searched, so an id that also exists inside the upgrade panel resolves
  // to the window's own control.
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Ids with no control are skipped.
void CKestrinDlg::setControlsEnabled(std::span<const int> ids, bool enabled) {
  for (int id : ids)
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void CKestrinDlg::setControlsVisible(std::span<const int> ids, bool visible) {
  for (int id : ids)
    if (QWidget* w = control(id)) w->setVisible(visible);
}

}  // namespace telvane
