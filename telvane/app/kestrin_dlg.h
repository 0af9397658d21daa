#pragma once
// The main window: device list, edit panel, search, mode switch. It owns everything that lives as
// long as the program; workers and library callbacks reach it only through post().
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "telvane/app/kestrin_dlg_options.h"
#include "telvane/command/message.h"
#include "telvane/command/message_dispatch.h"
#include "telvane/command/prompt.h"
#include "telvane/discovery/device_record.h"
#include "telvane/discovery/search_controller.h"
#include "telvane/discovery/search_view.h"
#include "telvane/netconfig/modify_ip_command.h"
#include "telvane/upgrade/upgrade_interfaces.h"

class CDlgBuffer;
class CIpAddressEdit;
class CNumEdit;
class CPngButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvane {

class CBatchModifyDialog;
class CDeviceLibrarySet;
class CDiscoveryChangeChannel;
class CDlgUpgrade;
class CPelloraLibrary;
class CQuilletLibrary;
class CSortListCtrl;
enum class ExportFormat;
struct SelectionEffects;

// The window is the prompt of every command (IModifyFrontEnd is one), the search's view and the
// upgrade panel's host.
class CKestrinDlg : public QDialog,
                    public IMessageTarget,
                    public ISearchView,
                    public IUpgradeHost,
                    public IModifyFrontEnd {
  Q_OBJECT
 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  // Control ids of the window's template (each control's object name is its id).
  enum ControlId : int {
    kDeviceList = 1000,
    kSearch = 1001,
    kModifyTab = 1002,
    kUpgradeTab = 1003,
    kModifyIp = 1004,
    kIp = 1005,
    kNetmask = 1006,
    kGateway = 1007,
    kOldIp = 1008,
    kDhcp = 1009,
    kDns = 1010,
    kClose = 1011,
    kTitle = 1012,
    kOldIpLabel = 1013,
    kIpLabel = 1014,
    kNetmaskLabel = 1015,
    kGatewayLabel = 1016,
    kMinimize = 1017,
    kDnsLabel = 1018,
    kHttpPortLabel = 1019,
    kRtspPortLabel = 1020,
    kChannelLabel = 1021,
    kHttpPort = 1022,
    kRtspPort = 1023,
    kPasswordLabel = 1024,
    kChannel = 1025,
    kPassword = 1026,
    kUserNameLabel = 1027,
    kUserName = 1028,
    kDhcpLabel = 1029,
    kOldModifyTab = 1030,
    kModeCombo = 1037,
    kVersion = 1038,
    kModeToggle = 1039,
    kOldModeButton = 1040,
    kMacLabel = 1041,
    kMac = 1042,
    kOnvifAllNetmasks = 1044,
    kListFilter = 1045,
    kExportList = 1046,
    kOnvifAllNetmasksLabel = 1047,
    kBatchModify = 1048,
    kBatchUpgrade = 1049,  // opens the batch upgrade of the selected rows
    // Beyond the template: the address range that Search also searches by unicast.
    kRangeField = 1050,
  };
  // Presses this far below the top of the window drag it.
  static constexpr int kDragBandHeight = 78;

  // Construction starts the device libraries; nothing is shown yet.
  explicit CKestrinDlg(KestrinDlgOptions options, QWidget* parent = nullptr);
  ~CKestrinDlg() override;

  // Reads the search mode, sets up the controls of that mode and starts the reply threads.
  // Called once, before the window is shown.
  void initDialog();
  // Runs the window modally; the destroy steps follow when it ends. Returns the dialog's result.
  int runModal();

  // IMessageTarget, from any thread: the message is handed to the dispatch on the UI thread by a
  // queued call (dropped with what it owns if the window goes away first).
  bool post(Message message) override;

  // IPrompt: message boxes with the window as parent.
  void showMessage(std::string_view text) override;
  bool confirm(std::string_view text) override;

  // IModifyFrontEnd (kestrin_dlg_modify.cpp): the edit panel and the list as the Modify IP
  // command sees them.
  SelectedDevice readPanel() override;
  void writePanel(const SelectedDevice& values) override;
  void refreshPanel() override;
  std::string typeTextOfRow(int row) override;
  void setAddressControl(uint32_t address) override;
  void focusUserName() override;
  void clearUpgradeRequest() override;

  // ISearchView: the list control and the wait dialog.
  IDeviceList& rows() override;
  void clearRows() override;
  int runWait() override;
  void endWait(int result) override;

  // IUpgradeHost (kestrin_dlg_upgrade.cpp): the selected device, the two busy flags and the
  // library login state of sessions_.
  SelectedDevice& selectedDevice() override { return selected_; }
  int& upgrading() override { return upgrading_; }
  int& upgradeRequested() override { return upgradeRequested_; }
  int& pendingLoginAction() override { return sessions_.pendingLoginAction; }
  int& loginFlag() override { return sessions_.loginFlag; }
  int& upgradeState() override { return sessions_.upgradeState; }
  int32_t& quilletLogin() override { return sessions_.quilletSession; }
  int quilletProgressValue() override { return sessions_.quilletProgress.load(); }
  int verifyWebLogin(const std::string& userName, const std::string& password) override;

  // Commands, as the controls and keys run them.
  void onOK();      // Enter: the Search command
  void onCancel();  // Escape: nothing
  void onSearch();
  void onCloseButton();
  void onMinimize();
  void onListClick(const QPoint& viewportPos);
  // The rows gathered with Ctrl/Shift+click (the plain click's row alone otherwise), in list
  // order: what the batch commands act on.
  std::vector<int> selectedListRows() const;
  // Row `row` becomes the selected device as a click on it makes it (also when the highlight is
  // moved with the keyboard); -1 selects nothing and leaves the panel as it is.
  void selectRow(int row);
  void onListDoubleClick(const QPoint& viewportPos);
  void onDhcpClicked();
  void onHttpPortChanged();
  void onModifyTab();
  void onUpgradeTab();
  void onModeComboChanged(int index);
  void onOldButton();
  void onModeToggle();
  void onModifyIp();
  // kestrin_dlg_list_tools.cpp: the Export... button asks for a file and writes the rows and
  // columns shown to it; a file name without ".csv" or ".json" gets `unnamed`'s format.
  void onExportList();
  bool exportListTo(const QString& path, ExportFormat unnamed);
  // kestrin_dlg_batch.cpp: the Batch button opens the plan of the rows chosen in the list (or
  // brings back the dialog of a batch still running).
  void onBatchModify();
  CBatchModifyDialog* batchDialog() const { return batchDialog_.get(); }
  // The batch upgrade dialog for the selected rows (kestrin_dlg_upgrade.cpp).
  void onBatchUpgrade();
  // The dialog's own OK and Cancel paths: Enter searches, Escape does nothing.
  void accept() override;
  void reject() override;

  // Dialog data exchange: members to controls (false) or controls to members (true).
  void updateData(bool fromControls);

  SearchMode searchMode() const { return mode_; }
  bool restartPending() const { return restartPending_; }
  int lastWaitResult() const { return search_ ? search_->lastWaitResult() : 0; }
  void* onvifSearchHandle() const { return search_ ? search_->onvifSearchHandle() : nullptr; }
  int upgradeState() const { return sessions_.upgradeState; }
  LoginSessions& loginSessions() { return sessions_; }
  int discoveryTeardownCount() const { return teardownCount_; }

  CSortListCtrl* deviceList() const { return list_; }
  CDlgUpgrade* upgradePanel() const { return upgradePanel_; }
  CDlgBuffer* waitDialog() const { return waitDialog_; }
  DiscoveryService* discovery() const { return search_ ? &search_->discovery() : nullptr; }
  CModifyIpCommand* modifyCommand() const { return modify_.get(); }
  // A control of the window by its id (direct children only: the upgrade panel's ids are its
  // own), or null.
  QWidget* control(int id) const;

 signals:
  // Emitted when the wait dialog of a search is shown (tests drive it from here).
  void waitDialogShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // kestrin_dlg_controls.cpp
  void createControls();
  void loadModeButtons();
  void applyModeLayout();
  void applyPanelFont();
  void loadButtonImages();
  // kestrin_dlg_list_tools.cpp
  void createListTools();
  // kestrin_dlg_batch.cpp
  void createBatchButton();
  void createBatchModify();
  void endBatch();
  // kestrin_dlg_discovery.cpp
  void startDiscovery();
  // kestrin_dlg_settings.cpp
  // The range field (kestrin_dlg_range.cpp): created beside Search; read into a search request,
  // false (after a message box saying why) when it holds a range that cannot be searched.
  void createRangeField();
  bool readRangeField(SearchRequest& request);
  void readSearchMode();
  void writeSearchMode(int mode);
  void restartByNewProcess();
  void restartThroughShell();
  // kestrin_dlg_modify.cpp
  void createModifyCommand();
  void logoutLibraries();
  // kestrin_dlg_selection.cpp
  void applySelectionEffects(const SelectionEffects& effects);
  void onSortedRowMoved(int before, int after);
  // kestrin_dlg_upgrade.cpp
  void createUpgradePanel();
  void routeUpgradeMessages();
  UpgradeMethods upgradeMethods();
  // kestrin_dlg.cpp
  void closeWindow();
  void destroyWindow();
  void runTeardown();
  void setControlsEnabled(std::span<const int> ids, bool enabled);
  void setControlsVisible(std::span<const int> ids, bool visible);

  KestrinDlgOptions options_;

  // Messages and discovery; the login state is the dispatch's (login results follow its
  // pending action).
  LoginSessions sessions_;
  CMessageDispatch dispatch_{sessions_};
  SearchMode mode_ = SearchMode::New;
  std::unique_ptr<CSearchController> search_;
  int teardownCount_ = 0;

  // Selection
  SelectedDevice selected_;

  // Modify IP: the device libraries behind it (their callbacks post to this window) and the
  // command. The Quillet adapter is shared with the upgrade.
  std::unique_ptr<CPelloraLibrary> pellora_;
  std::shared_ptr<CQuilletLibrary> quillet_;
  std::unique_ptr<CDeviceLibrarySet> deviceLibraries_;
  std::unique_ptr<CDiscoveryChangeChannel> changeChannel_;
  std::unique_ptr<CModifyIpCommand> modify_;
  // The Batch dialog with the batch runner it holds; it goes before the dispatch it is routed in.
  std::unique_ptr<CBatchModifyDialog> batchDialog_;

  // Upgrade flags (the login state is sessions_).
  int upgrading_ = 0;
  int upgradeRequested_ = 0;

  // Lifecycle
  bool restartPending_ = false;
  bool destroyed_ = false;
  bool librariesStarted_ = false;
  std::mutex postLock_;
  bool acceptingPosts_ = true;

  // Looks
  QImage background_;
  QFont panelFont_;
  QColor controlBackground_{0xF8, 0xF8, 0xF8};

  // Dragging by the top band
  bool dragging_ = false;
  QPoint dragOffset_;

  // Children
  CSortListCtrl* list_ = nullptr;
  CDlgUpgrade* upgradePanel_ = nullptr;
  CDlgBuffer* waitDialog_ = nullptr;
  CPngButton* searchButton_ = nullptr;
  CPngButton* modifyTab_ = nullptr;
  CPngButton* upgradeTab_ = nullptr;
  CPngButton* modifyIpButton_ = nullptr;
  CPngButton* closeButton_ = nullptr;
  CPngButton* minimizeButton_ = nullptr;
  CPngButton* oldModifyButton_ = nullptr;
  CPngButton* modeToggle_ = nullptr;
  QPushButton* oldButton_ = nullptr;
  CIpAddressEdit* ipEdit_ = nullptr;
  CIpAddressEdit* netmaskEdit_ = nullptr;
  CIpAddressEdit* gatewayEdit_ = nullptr;
  CIpAddressEdit* oldIpEdit_ = nullptr;
  CIpAddressEdit* dnsEdit_ = nullptr;
  QCheckBox* dhcpBox_ = nullptr;
  CNumEdit* httpPortEdit_ = nullptr;
  CNumEdit* rtspPortEdit_ = nullptr;
  CNumEdit* channelEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* userNameEdit_ = nullptr;
  QComboBox* modeCombo_ = nullptr;
  QCheckBox* onvifAllNetmasks_ = nullptr;
  QLineEdit* listFilter_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* batchButton_ = nullptr;
  QLineEdit* rangeField_ = nullptr;
  bool writingControls_ = false;
};

}  // namespace telvane
