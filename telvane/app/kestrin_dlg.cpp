#include "telvane/app/kestrin_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <chrono>

#include "telvane/app/app_message_event.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/outside/quillet.h"
#include "telvane/skin/skin_resources.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

namespace {
// The device libraries' wait times: seconds to wait, login attempts, seconds between attempts.
constexpr int32_t kWaitSeconds = 5;
constexpr int32_t kLoginAttempts = 0;
constexpr int32_t kRetrySeconds = 10;
}  // namespace

CKestrinDlg::CKestrinDlg(KestrinDlgOptions options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  options_.fillDefaults();
  setObjectName(QStringLiteral("102"));
  performanceFrequency_ = std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num;
  setWindowIcon(loadIconResource(kApplicationIconId));

  QV_NET_Startup();
  QV_NET_SetWaitTime(kWaitSeconds, kLoginAttempts, kRetrySeconds);
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(kWaitSeconds, kLoginAttempts, kRetrySeconds);
  librariesStarted_ = true;

  createControls();
}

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
  updateData(false);
}

int CKestrinDlg::runModal() {
  int result = exec();
  destroyWindow();
  return result;
}

bool CKestrinDlg::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard guard(postLock_);
  if (!acceptingPosts_) return false;
  QCoreApplication::postEvent(this, new AppMessageEvent(message, wParam, lParam));
  return true;
}

bool CKestrinDlg::event(QEvent* e) {
  switch (static_cast<uint32_t>(e->type())) {
    case WM_APP_REPLY:
    case WM_APP_PARAM_REPLY:
    case WM_APP_ONVIF_DEVICE:
    case WM_APP_EXTERNAL_CLOSE:
    case WM_APP_LOGIN_OK:
    case WM_APP_LOGIN_FAILED:
    case WM_APP_UPGRADE_STATE0:
    case WM_APP_UPGRADE_STATE1:
    case WM_APP_UPGRADE_STATE2:
    case WM_APP_DISCONNECTED:
      if (auto* message = dynamic_cast<AppMessageEvent*>(e)) return dispatchMessage(*message);
      return true;
    default:
      return QDialog::event(e);
  }
}

bool CKestrinDlg::dispatchMessage(AppMessageEvent& m) {
  switch (m.message()) {
    case WM_APP_REPLY: handleReply(); break;
    case WM_APP_PARAM_REPLY: handleParamReply(m.wParam()); break;
    case WM_APP_ONVIF_DEVICE: handleOnvifDevice(m); break;
    case WM_APP_EXTERNAL_CLOSE:
      if (options_.softMode) done(kIdCancel);
      break;
    case WM_APP_LOGIN_OK: handleLoginOk(); break;
    case WM_APP_LOGIN_FAILED: handleLoginFailed(); break;
    case WM_APP_UPGRADE_STATE0: handleUpgradeState(0); break;
    case WM_APP_UPGRADE_STATE1: handleUpgradeState(1); break;
    case WM_APP_UPGRADE_STATE2: handleUpgradeState(2); break;
    case WM_APP_DISCONNECTED: handleDisconnected(); break;
    default: break;
  }
  return true;
}

void CKestrinDlg::onOK() { onSearch(); }

void CKestrinDlg::onCancel() {}

void CKestrinDlg::accept() { onOK(); }

void CKestrinDlg::reject() { onCancel(); }

void CKestrinDlg::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: onOK(); return;
    case Qt::Key_Escape: onCancel(); return;
    default: QDialog::keyPressEvent(e);
  }
}

bool CKestrinDlg::eventFilter(QObject* watched, QEvent* e) {
  // The list's clicks are hit-tested here rather than taken from the view's signals, so that a
  // click below the last row is seen too.
  if (list_ && watched == list_->viewport() &&
      (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(e);
    if (mouse->button() == Qt::LeftButton) {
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

void CKestrinDlg::onCloseButton() {
  updateData(true);
  done(kIdOk);
}

void CKestrinDlg::onMinimize() { showMinimized(); }

void CKestrinDlg::closeWindow() {
  runTeardown();
  done(kIdCancel);
}

void CKestrinDlg::runTeardown() {
  if (!discovery_) return;
  if (teardownCount_ == 0) discovery_->teardown();
  ++teardownCount_;
}

void CKestrinDlg::destroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  if (pelloraLogin_ != 0) {
    // Pellora's logout arrives with the session work; no session is opened before it.
    pelloraLogin_ = 0;
  }
  if (quilletLogin_ != 0) {
    QV_NET_Logout(quilletLogin_);
    quilletLogin_ = 0;
  }
  if (!restartPending_) {
    if (teardownCount_ == 0) runTeardown();
    if (isVisible()) done(kIdCancel);
  }
  if (upgradePanel_) upgradePanel_->destroyPanel();
  if (librariesStarted_) {
    QV_NET_Cleanup();
    ZT_NET_Cleanup();
    librariesStarted_ = false;
  }
  // Discovery threads are gone by now; nothing posts to this window any more.
  if (discovery_) discovery_->teardown();
}

void CKestrinDlg::showMessage(const QString& text) { options_.messageBox(this, text); }

QWidget* CKestrinDlg::control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CKestrinDlg::setControlsEnabled(std::initializer_list<int> ids, bool enabled) {
  for (int id : ids)
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void CKestrinDlg::setControlsVisible(std::initializer_list<int> ids, bool visible) {
  for (int id : ids)
    if (QWidget* w = control(id)) w->setVisible(visible);
}

}  // namespace telvane
