// The upgrade panel: its controls and first state, the key filter and Browse.
#include "telvane/upgrade/gui/dlg_upgrade.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "telvane/skin/png_button.h"

namespace {

using telvane::CDlgUpgrade;

class Owner : public telvane::IUpgradeOwner {
 public:
  telvane::SelectedDevice& selectedDevice() override { return device; }
  int& upgrading() override { return upgradingFlag; }
  int& upgradeRequested() override { return requestedFlag; }
  telvane::SelectedDevice device;
  int upgradingFlag = 0;
  int requestedFlag = 0;
};

struct PanelFixture {
  PanelFixture() {
    panel.setOwner(&owner);
    panel.initDialog();
    panel.resize(250, 400);
    panel.show();
    QApplication::processEvents();
  }
  template <typename T>
  T* control(int id) {
    return panel.findChild<T*>(QString::number(id));
  }
  Owner owner;
  CDlgUpgrade panel;
};

TEST(UpgradePanelInit, ControlsTextsAndIdleProgress) {
  PanelFixture f;
  struct Label {
    int id;
    const char* text;
  };
  for (Label l : {Label{1032, "File Path"}, Label{1034, "Status"}, Label{1035, "User name"}, Label{1024, "Password"},
                  Label{1025, "Note"}}) {
    auto* label = f.control<QLabel>(l.id);
    ASSERT_NE(label, nullptr) << l.id;
    EXPECT_EQ(label->text(), l.text);
    EXPECT_EQ(label->font().family(), "Microsoft YaHei") << l.id;
  }
  EXPECT_EQ(f.control<QLineEdit>(1030)->text(), "vexar");
  EXPECT_TRUE(f.control<QLineEdit>(1031)->text().isEmpty());
  EXPECT_EQ(f.control<QLineEdit>(1031)->echoMode(), QLineEdit::Password);
  auto* note = f.control<QPlainTextEdit>(1037);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->toPlainText().startsWith("The upgrading process will be 1 to 10 minutes"));
  EXPECT_TRUE(note->toPlainText().endsWith("The device reboots automatically after upgrading."));
  EXPECT_TRUE(note->isReadOnly());
  EXPECT_FALSE(note->isEnabled());
  auto* bar = f.panel.progressBar();
  EXPECT_EQ(bar->objectName(), "1029");
  EXPECT_EQ(bar->lower(), 0);
  EXPECT_EQ(bar->upper(), 100);
  EXPECT_EQ(bar->pos(), 99);
  EXPECT_FALSE(bar->isShowingPercent());
  EXPECT_EQ(bar->startColor(), QColor(255, 255, 255));
  EXPECT_EQ(bar->endColor(), QColor(240, 240, 240));
  EXPECT_TRUE(f.control<CPngButton>(1036)->hasImage());
  EXPECT_TRUE(f.control<CPngButton>(1033)->hasImage());
  EXPECT_EQ(f.panel.owner(), &f.owner);
}

TEST(UpgradePanelKeys, EnterEscapeAndSpaceNeverReachTheControls) {
  PanelFixture f;
  auto* password = f.control<QLineEdit>(1031);
  password->setFocus();
  QTest::keyClicks(password, "a b");
  EXPECT_EQ(password->text(), "ab") << "a space cannot be typed";
  auto* user = f.control<QLineEdit>(1030);
  QTest::keyClick(user, Qt::Key_Space);
  EXPECT_EQ(user->text(), "vexar");
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(password, key);
    QTest::keyClick(&f.panel, key);
    EXPECT_TRUE(f.panel.isVisible()) << key;
  }
}

TEST(UpgradePanelBrowse, ChosenFileIsStoredAndCancelReloadsTheStoredValues) {
  PanelFixture f;
  QString seenFilter;
  std::optional<QString> answer = QStringLiteral("/srv/fw/camera.package");
  f.panel.setFileChooser([&](QWidget*, const QString& filter) {
    seenFilter = filter;
    return answer;
  });
  f.control<QLineEdit>(1031)->setText("typed-not-read");
  QTest::mouseClick(f.control<CPngButton>(1033), Qt::LeftButton, {},
                    f.control<CPngButton>(1033)->cellRegion(0).boundingRect().center());
  EXPECT_EQ(f.panel.filePath(), "/srv/fw/camera.package");
  EXPECT_EQ(f.control<QLineEdit>(1028)->text(), "/srv/fw/camera.package");
  EXPECT_TRUE(f.control<QLineEdit>(1031)->text().isEmpty()) << "controls reloaded from the stored values";
  EXPECT_TRUE(seenFilter.contains("*.package"));
  EXPECT_TRUE(seenFilter.contains("*.FLS"));
  EXPECT_TRUE(seenFilter.startsWith(QString::fromUtf8("所有文件 (*.*)")));

  answer.reset();
  f.control<QLineEdit>(1030)->setText("someone");
  f.panel.onBrowse();
  EXPECT_EQ(f.panel.filePath(), "/srv/fw/camera.package") << "cancel keeps the stored path";
  EXPECT_EQ(f.control<QLineEdit>(1030)->text(), "vexar");
}

TEST(UpgradePanelLifecycle, DestroyRunsOnceAndKeepsTheRunFlagWithoutWorker) {
  PanelFixture f;
  f.panel.destroyPanel();
  f.panel.destroyPanel();
  EXPECT_TRUE(f.panel.running());
}

}  // namespace
