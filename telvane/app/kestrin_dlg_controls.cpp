// The controls of the main window's template, their looks, and what each search mode shows.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "telvane/app/dlg_buffer.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/app/kestrin_dlg_groups.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/skin/color_static.h"
#include "telvane/skin/dialog_units.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/skin/num_edit.h"
#include "telvane/skin/png_button.h"
#include "telvane/skin/skin_resources.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

namespace {

// Template 102: 598 x 356 dialog units of its Verdana 8 font.
constexpr int kTemplateWidth = 598;
constexpr int kTemplateHeight = 356;
constexpr int kPanelFontPixelSize = 14;  // a cell height of 18 pixels
// The list's texts are smaller than the panel's: its column widths were made for an 8-point
// dialog font, and a whole address, mask or MAC must show in them.
constexpr int kListFontPixelSize = 12;

// "Microsoft YaHei" where it exists; elsewhere the CJK sans-serif faces of the same kind, so that
// Chinese device names and texts show as well.
QFont panelFamilyFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(pixelSize);
  return font;
}

struct LabelTemplate {
  CKestrinDlg::ControlId id;
  const char* text;
  int x, y, w, h;
  bool visible;
};

// Labels of the edit panel, and the other static texts.
constexpr LabelTemplate kLabels[] = {
    {CKestrinDlg::kOldIpLabel, "Old IP", 444, 238, 52, 10, false},
    {CKestrinDlg::kIpLabel, "IP", 444, 78, 52, 10, true},
    {CKestrinDlg::kNetmaskLabel, "NetMask", 444, 96, 52, 10, true},
    {CKestrinDlg::kGatewayLabel, "Gateway", 444, 114, 52, 10, true},
    {CKestrinDlg::kDnsLabel, "DNS", 444, 132, 52, 10, true},
    {CKestrinDlg::kHttpPortLabel, "Http Port", 444, 150, 52, 10, true},
    {CKestrinDlg::kRtspPortLabel, "Rtsp Port", 444, 168, 52, 10, true},
    {CKestrinDlg::kChannelLabel, "Mobile Port", 444, 186, 52, 10, false},
    {CKestrinDlg::kPasswordLabel, "Password", 444, 222, 52, 10, true},
    {CKestrinDlg::kUserNameLabel, "Username", 444, 204, 52, 10, true},
    {CKestrinDlg::kDhcpLabel, "DHCP Enable", 444, 186, 52, 10, true},
    {CKestrinDlg::kVersion, "Ver. 5.1.28.5", 8, 344, 90, 9, true},
    {CKestrinDlg::kMacLabel, "MAC", 444, 256, 52, 10, false},
    {CKestrinDlg::kOnvifAllNetmasksLabel, "Onvif MultitudeNetmask", 86, 56, 120, 10, true},
};

QRect templateRect(int x, int y, int w, int h, const QWidget* reference) {
  return dluToPixels(x, y, w, h, kVerdana8Units, reference);
}

// The caption buttons sit against the window's right edge whatever the size of their images: the
// template's places (578 and 560 dialog units) leave room for 14-unit buttons only.
constexpr int kCaptionRightMargin = 4;
constexpr int kCaptionGap = 2;
// Space kept between the caption buttons and the mode toggle on their left.
constexpr int kToggleGap = 8;

void placeCaptionButtons(const QWidget* window, CPngButton* close, CPngButton* minimize, CPngButton* toggle) {
  int right = window->width() - kCaptionRightMargin;
  for (CPngButton* button : {close, minimize}) {
    if (!button->hasImage()) continue;
    button->move(right - button->width(), button->y());
    right = button->x() - kCaptionGap;
  }
  const int toggleRight = right + kCaptionGap - kToggleGap;
  if (toggle->hasImage() && toggle->geometry().right() >= toggleRight)
    toggle->move(toggleRight - toggle->width(), toggle->y());
}

template <typename T>
T* named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace

void CKestrinDlg::createControls() {
  QFont templateFont(QStringLiteral("Verdana"));
  templateFont.setPointSize(8);
  setFont(templateFont);
  setFixedSize(dluSizeToPixels(kTemplateWidth, kTemplateHeight, kVerdana8Units, this));

  // Static and button texts are black on a transparent background over the window's picture.
  QPalette texts = palette();
  texts.setColor(QPalette::WindowText, Qt::black);
  texts.setColor(QPalette::ButtonText, Qt::black);
  texts.setColor(QPalette::Base, controlBackground_);

  list_ = named(new CSortListCtrl(this), kDeviceList);
  list_->setGeometry(templateRect(6, 72, 426, 268, this));
  list_->viewport()->installEventFilter(this);

  auto pngButton = [this](int id, int x, int y, int w, int h) {
    auto* b = named(new CPngButton(this), id);
    b->setGeometry(templateRect(x, y, w, h, this));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };
  searchButton_ = pngButton(kSearch, 6, 52, 60, 16);
  modifyTab_ = pngButton(kModifyTab, 440, 52, 60, 16);
  upgradeTab_ = pngButton(kUpgradeTab, 512, 52, 60, 16);
  modifyIpButton_ = pngButton(kModifyIp, 472, 256, 70, 16);
  closeButton_ = pngButton(kClose, 578, 4, 14, 12);
  minimizeButton_ = pngButton(kMinimize, 560, 4, 14, 12);
  oldModifyButton_ = pngButton(kOldModifyTab, 440, 52, 60, 16);
  modeToggle_ = pngButton(kModeToggle, 492, 6, 34, 12);
  for (auto [button, text] : {std::pair{modifyTab_, "Modify "},
                              {upgradeTab_, "Upgrade"},
                              {closeButton_, "X"},
                              {minimizeButton_, "-"},
                              {oldModifyButton_, "Old Modify "},
                              {modeToggle_, "NEW"}})
    button->setAccessibleName(QString::fromLatin1(text));

  oldButton_ = named(new QPushButton(QStringLiteral("OLD"), this), kOldModeButton);
  oldButton_->setGeometry(templateRect(480, 30, 30, 12, this));
  oldButton_->setAutoDefault(false);
  oldButton_->hide();

  auto* title = named(new CColorStatic(QStringLiteral("Telvane"), this), kTitle);
  title->setGeometry(templateRect(8, 8, 90, 14, this));
  title->hide();

  for (const LabelTemplate& l : kLabels) {
    auto* label = named(new QLabel(QString::fromUtf8(l.text), this), l.id);
    label->setGeometry(templateRect(l.x, l.y, l.w, l.h, this));
    label->setPalette(texts);
    label->setVisible(l.visible);
  }

  auto ipEdit = [this](int id, int y) {
    auto* e = named(new CIpAddressEdit(this), id);
    e->setGeometry(templateRect(498, y, 88, 12, this));
    return e;
  };
  ipEdit_ = ipEdit(kIp, 77);
  netmaskEdit_ = ipEdit(kNetmask, 95);
  gatewayEdit_ = ipEdit(kGateway, 113);
  dnsEdit_ = ipEdit(kDns, 131);
  oldIpEdit_ = ipEdit(kOldIp, 237);
  oldIpEdit_->hide();

  auto numEdit = [this](int id, int y) {
    auto* e = named(new CNumEdit(this), id);
    e->setGeometry(templateRect(498, y, 88, 12, this));
    return e;
  };
  httpPortEdit_ = numEdit(kHttpPort, 149);
  rtspPortEdit_ = numEdit(kRtspPort, 167);
  channelEdit_ = numEdit(kChannel, 185);
  channelEdit_->hide();

  dhcpBox_ = named(new QCheckBox(QStringLiteral("DHCP Enable"), this), kDhcp);
  // As narrow as the box itself: the label beside it carries the text.
  dhcpBox_->setGeometry(templateRect(498, 185, 10, 12, this));
  dhcpBox_->setPalette(texts);

  userNameEdit_ = named(new QLineEdit(this), kUserName);
  userNameEdit_->setGeometry(templateRect(498, 203, 88, 12, this));
  passwordEdit_ = named(new QLineEdit(this), kPassword);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setGeometry(templateRect(498, 221, 88, 12, this));
  // The template's MAC field: hidden, nothing reads or writes it.
  auto* macEdit = named(new QLineEdit(this), kMac);
  macEdit->setGeometry(templateRect(498, 255, 88, 12, this));
  macEdit->hide();

  modeCombo_ = named(new QComboBox(this), kModeCombo);
  modeCombo_->addItems({QStringLiteral("Old"), QStringLiteral("New")});
  modeCombo_->setGeometry(templateRect(440, 30, 36, 12, this));
  modeCombo_->hide();

  onvifAllNetmasks_ = named(new QCheckBox(this), kOnvifAllNetmasks);
  onvifAllNetmasks_->setGeometry(templateRect(74, 56, 10, 10, this));
  onvifAllNetmasks_->setPalette(texts);
  createRangeField();

  connect(searchButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onSearch);
  connect(modifyIpButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onModifyIp);
  // The panel always describes the highlighted row, however the highlight got there.
  connect(list_, &CSortListCtrl::highlightMoved, this, &CKestrinDlg::selectRow);
  connect(list_, &CSortListCtrl::sortedRowMoved, this, &CKestrinDlg::onSortedRowMoved);
  connect(dhcpBox_, &QAbstractButton::clicked, this, &CKestrinDlg::onDhcpClicked);
  connect(closeButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onCloseButton);
  connect(minimizeButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onMinimize);
  connect(modifyTab_, &QAbstractButton::clicked, this, &CKestrinDlg::onModifyTab);
  connect(upgradeTab_, &QAbstractButton::clicked, this, &CKestrinDlg::onUpgradeTab);
  connect(httpPortEdit_, &QLineEdit::textChanged, this, &CKestrinDlg::onHttpPortChanged);
  connect(modeCombo_, &QComboBox::activated, this, &CKestrinDlg::onModeComboChanged);
  connect(oldButton_, &QAbstractButton::clicked, this, &CKestrinDlg::onOldButton);
  connect(modeToggle_, &QAbstractButton::clicked, this, &CKestrinDlg::onModeToggle);
  // Below the upgrade panel, shown with it: the row above the list holds the search tools.
  auto* batchUpgrade = named(new QPushButton(QStringLiteral("Batch upgrade..."), this), kBatchUpgrade);
  batchUpgrade->setGeometry(templateRect(472, 326, 70, 14, this));
  batchUpgrade->setAutoDefault(false);
  batchUpgrade->setToolTip(QStringLiteral("Upgrades the rows chosen with Ctrl/Shift+click with one package"));
  batchUpgrade->hide();
  connect(batchUpgrade, &QAbstractButton::clicked, this, &CKestrinDlg::onBatchUpgrade);
  auto followUpgradePanel = [this, batchUpgrade] {
    batchUpgrade->setVisible(upgradePanel_ != nullptr && !upgradePanel_->isHidden());
  };
  connect(modifyTab_, &QAbstractButton::clicked, this, followUpgradePanel);
  connect(upgradeTab_, &QAbstractButton::clicked, this, followUpgradePanel);
  // The Old-mode panel tab does nothing when clicked.

  createListTools();
  createBatchButton();

  waitDialog_ = new CDlgBuffer(this);
}

void CKestrinDlg::loadModeButtons() {
  modeToggle_->loadStrip(skinPath(QStringLiteral("new_old.png")));
  oldModifyButton_->loadStrip(skinPath(QStringLiteral("modify_old.png")));
  oldModifyButton_->setSelected(true);
  oldModifyButton_->update();
  // The toggle names the mode it switches to.
  modeToggle_->setToolTipText(mode_ == SearchMode::Old ? QStringLiteral("New") : QStringLiteral("Old"));
}

void CKestrinDlg::applyPanelFont() {
  panelFont_ = panelFamilyFont(kPanelFontPixelSize);
  for (int id : control_group::kPanelFont)
    if (QWidget* w = control(id)) {
      w->setFont(w == list_ ? panelFamilyFont(kListFontPixelSize) : panelFont_);
      w->update();
    }
}

void CKestrinDlg::loadButtonImages() {
  modifyTab_->loadStrip(skinPath(QStringLiteral("Tip.png")));
  upgradeTab_->loadStrip(skinPath(QStringLiteral("Tip1.png")));
  modifyIpButton_->loadStrip(skinPath(QStringLiteral("modify.png")));
  searchButton_->loadStrip(skinPath(QStringLiteral("search.png")));
  closeButton_->loadStrip(skinPath(QStringLiteral("close.png")));
  minimizeButton_->loadStrip(skinPath(QStringLiteral("minimize.png")));
  placeCaptionButtons(this, closeButton_, minimizeButton_, modeToggle_);
  modifyTab_->setSelected(true);
  upgradeTab_->setSelected(false);
}

void CKestrinDlg::applyModeLayout() {
  const bool newMode = mode_ == SearchMode::New;
  setWindowTitle(QStringLiteral("Telvane"));
  auto setText = [this](int id, const char* text) {
    if (auto* label = qobject_cast<QLabel*>(control(id))) label->setText(QString::fromUtf8(text));
  };
  // The buttons' captions are part of their images (a caption would be drawn over them); the
  // accessible names carry the texts.
  searchButton_->setAccessibleName(QStringLiteral("Search"));
  modifyIpButton_->setAccessibleName(QStringLiteral("Modify IP"));
  setText(kGatewayLabel, "GateWay");
  setText(kNetmaskLabel, "Subnet Mask");
  setText(kIpLabel, "IP Address");
  setText(kOldIpLabel, "Old IP");
  if (newMode) {
    setText(kDnsLabel, "DNS");
    setText(kHttpPortLabel, "HTTP Port");
    setText(kRtspPortLabel, "RTSP Port");
    setText(kDhcpLabel, "DHCP Enable");
  }
  setControlsVisible(control_group::kOnvifOption, newMode);

  startDiscovery();
  applyPanelFont();
  background_ = loadBitmapResource(kMainBackgroundBitmapId);
  loadButtonImages();

  if (newMode) {
    oldModifyButton_->hide();
  } else {
    setControlsVisible(control_group::kPanelTabs, false);
    setControlsVisible(control_group::kOldModePanel, true);
    setControlsVisible(control_group::kNewOnlyPanel, false);
  }
}

}  // namespace telvane
