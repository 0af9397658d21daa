/*
 * Drives CIpAddressEdit through Qt Test as a user would, with the edit's four fields set, typed
 * into, pasted into and left by focus. Before each test, init builds a fresh window holding the
 * edit above a plain QLineEdit, and cleanup deletes it, so no focus or text carries from one test
 * to the next. The helpers send each key to whichever widget has focus at that moment, so the
 * tests see focus move from field to field as the edit moves it. Data-driven rows pair input with
 * the expected text of each field and the packed 32-bit address, whose first field is the high
 * byte.
 */
#include "telvane/skin/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Types into whichever widget has the focus, as a user's keyboard does.
void typeText(const QString& text) {
  // Focus is looked up again for every character because the edit moves focus to the next field
  // while typing. A QVERIFY failure here returns only from this helper. toLatin1 is enough because
  // every typed row uses plain ASCII.
  for (const QChar c : text) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClick(focus, c.toLatin1());
  }
}

// Uses the same per-press focus lookup as typeText, so repeated Backspace or arrow presses follow
// the caret into whichever field the edit has just moved it to.
void pressKey(Qt::Key key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClick(focus, key);
  }
}

}  // namespace

// Each private slot is a Qt Test function. Each slot ending in _data supplies rows that QFETCH
// reads in the test of the same stem.
class IpAddressEditTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void roundTripAndBlank_data();
  void roundTripAndBlank();
  void typing_data();
  void typing();
  void backspaceMovesBack();
  void arrowsCrossFields();
  void editedValueAboveLimitClampsWhenLeft();
  void pasteFillsAllFields();
  void tabLeavesTheControl();
  void changeSignalAndEnabling();

 private:
  // Rebuilt by init before each test. edit_ and after_ are children of window_ and are deleted
  // with it in cleanup.
  QWidget* window_ = nullptr;
  CIpAddressEdit* edit_ = nullptr;
  // A focus target outside the edit. Moving focus here makes the edit lose focus, which settles
  // its last field.
  QLineEdit* after_ = nullptr;
};

void IpAddressEditTest::init() {
  window_ = new QWidget;
  auto* layout = new QVBoxLayout(window_);
  edit_ = new CIpAddressEdit(window_);
  after_ = new QLineEdit(window_);
  layout->addWidget(edit_);
  layout->addWidget(after_);
  window_->show();
  // Key clicks go to the focus widget, so the test waits until the window is active and focus has
  // reached field 0. Focusing the edit itself lands in its first field.
  QApplication::setActiveWindow(window_);
  QVERIFY(QTest::qWaitForWindowActive(window_));
  edit_->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(0)));
}

// Deleting the window also deletes the edit and the trailing line edit; the next init assigns all
// three pointers again.
void IpAddressEditTest::cleanup() {
  delete window_;
  window_ = nullptr;
}

// Each row is a packed address and the four field texts it must show, highest byte first:
// 0xC0A8010A splits into C0=192, A8=168, 01=1, 0A=10.
void IpAddressEditTest::roundTripAndBlank_data() {
  QTest::addColumn<uint>("address");
  QTest::addColumn<QStringList>("fields");
  QTest::newRow("private") << 0xC0A8010Au << QStringList{"192", "168", "1", "10"};
  QTest::newRow("zero") << 0u << QStringList{"0", "0", "0", "0"};
  QTest::newRow("all ones") << 0xFFFFFFFFu << QStringList{"255", "255", "255", "255"};
  QTest::newRow("first octet high byte") << 0x0A000001u << QStringList{"10", "0", "0", "1"};
}

// Blank is distinct from the zero address: a fresh edit is blank and reads 0, setting any address,
// even 0, makes it non-blank, and clearAddress makes it blank again with address 0.
void IpAddressEditTest::roundTripAndBlank() {
  QFETCH(uint, address);
  QFETCH(QStringList, fields);
  QVERIFY(edit_->isBlank());
  QCOMPARE(edit_->address(), 0u);
  edit_->setAddress(address);
  QVERIFY(!edit_->isBlank());  // an all-zero address is not blank
  QCOMPARE(edit_->address(), address);
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(edit_->field(i)->text(), fields.at(i));
  }
  edit_->clearAddress();
  QVERIFY(edit_->isBlank());
  QCOMPARE(edit_->address(), 0u);
  // field() returns null outside the indices 0 to 3.
  QVERIFY(edit_->field(-1) == nullptr && edit_->field(4) == nullptr);
}

// Each row gives the keystrokes, the field texts once the edit has lost focus, and the address
// read after that.
void IpAddressEditTest::typing_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("fields");
  QTest::addColumn<uint>("address");

  QTest::newRow("dotted") << QStringLiteral("192.168.1.10") << QStringList{"192", "168", "1", "10"} << 0xC0A8010Au;
  // Three digits fill a field and move on without a dot. "1921681" gives 192 and 168, then 1 in
  // the third field; the empty fourth field reads as 0, giving 0xC0A80100.
  QTest::newRow("three digits move on") << QStringLiteral("1921681") << QStringList{"192", "168", "1", ""}
                                        << 0xC0A80100u;
  QTest::newRow("space moves on") << QStringLiteral("10 0 0 7") << QStringList{"10", "0", "0", "7"} << 0x0A000007u;
  QTest::newRow("above 255 clamps") << QStringLiteral("300.1.2.999") << QStringList{"255", "1", "2", "255"}
                                    << 0xFF0102FFu;
  // The second dot arrives in an empty field and is ignored, so the 5 lands in the second field,
  // not the third.
  QTest::newRow("dot in an empty field stays")
      << QStringLiteral("10..5") << QStringList{"10", "5", "", ""} << 0x0A050000u;
  // The a and b are dropped, leaving 12. The dot moves on, x is dropped, and 3 goes into the
  // second field.
  QTest::newRow("letters ignored") << QStringLiteral("1a2b.x3") << QStringList{"12", "3", "", ""} << 0x0C030000u;
  // The fourth field cannot pass digits on, so it ends as 255 and nothing beyond it is kept.
  QTest::newRow("digits past the last field ignored")
      << QStringLiteral("1.2.3.4567") << QStringList{"1", "2", "3", "255"} << 0x010203FFu;
  // Leading zeros are dropped from the shown text: 010 becomes 10 and 001 becomes 1.
  QTest::newRow("leading zeros") << QStringLiteral("010.001.0.0") << QStringList{"10", "1", "0", "0"} << 0x0A010000u;
}

void IpAddressEditTest::typing() {
  QFETCH(QString, typed);
  QFETCH(QStringList, fields);
  QFETCH(uint, address);
  typeText(typed);
  // Leaving the control settles the last field.
  after_->setFocus();
  // QTRY_COMPARE runs the event loop until the focus change has happened, so the edit's focus-out
  // handling is done before the fields are read.
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after_));
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(edit_->field(i)->text(), fields.at(i));
  }
  QCOMPARE(edit_->address(), address);
}

// After "12.3" the dot has moved the caret into field 1. The first Backspace deletes within that
// field, and the second, at position 0, jumps back.
void IpAddressEditTest::backspaceMovesBack() {
  typeText(QStringLiteral("12.3"));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(1)));
  pressKey(Qt::Key_Backspace);  // deletes "3"
  QCOMPARE(edit_->field(1)->text(), QString());
  pressKey(Qt::Key_Backspace);  // empty position: back to the first field, caret at its end
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(0)));
  QCOMPARE(edit_->field(0)->cursorPosition(), 2);
  pressKey(Qt::Key_Backspace);
  // The caret is at the end of "12", so this Backspace deletes the 2.
  QCOMPARE(edit_->field(0)->text(), QStringLiteral("1"));
  pressKey(Qt::Key_Backspace, 3);  // nothing before the first field
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(0)));
  // Of the three presses, one deletes the 1 and the other two have no earlier field to go to, so
  // focus stays on field 0 and every field is empty.
  QVERIFY(edit_->isBlank());
}

void IpAddressEditTest::arrowsCrossFields() {
  edit_->setAddress(0x01020304u);
  edit_->field(0)->setCursorPosition(0);
  pressKey(Qt::Key_Right);  // inside "1": to its end
  pressKey(Qt::Key_Right);  // at the end: into the next field, caret first
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(1)));
  QCOMPARE(edit_->field(1)->cursorPosition(), 0);
  // Left at position 0 of field 1 goes back to the end of field 0, which is position 1 for the
  // one-digit "1".
  pressKey(Qt::Key_Left);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(0)));
  QCOMPARE(edit_->field(0)->cursorPosition(), 1);
}

// The value reads as clamped while the text still shows what was typed. Only losing focus rewrites
// the text.
void IpAddressEditTest::editedValueAboveLimitClampsWhenLeft() {
  edit_->setAddress(0x19000000u);  // 25.0.0.0
  edit_->field(0)->setFocus();
  edit_->field(0)->setCursorPosition(0);
  typeText(QStringLiteral("9"));  // "925", caret not at the end: stays in the field
  QCOMPARE(edit_->field(0)->text(), QStringLiteral("925"));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(0)));
  // address() >> 24 takes the top byte, which is field 0.
  QCOMPARE(edit_->address() >> 24, 255u);  // read as 255 already
  after_->setFocus();
  QTRY_COMPARE(edit_->field(0)->text(), QStringLiteral("255"));
}

void IpAddressEditTest::pasteFillsAllFields() {
  QApplication::clipboard()->setText(QStringLiteral(" 172.16.5.4 "));
  // The clipboard is read back to detect a platform where setText does not take effect; the test
  // is skipped there rather than failed.
  if (QApplication::clipboard()->text() != QStringLiteral(" 172.16.5.4 ")) {
    QSKIP("no clipboard on this platform");
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(edit_->address(), 0xAC100504u);

  // Not an address: the field keeps only what its digit filter accepts.
  edit_->clearAddress();
  // Focus is put back on field 0 so each of the following pastes targets the first field.
  edit_->field(0)->setFocus();
  QApplication::clipboard()->setText(QStringLiteral("1.2.3"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  // "1.2.3" is not a four-part address, and its dots fail the field's digit filter, so nothing is
  // inserted.
  QVERIFY(edit_->field(0)->text().isEmpty());
  QApplication::clipboard()->setText(QStringLiteral("300.2.3.4"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  // 300 exceeds 255, so the text is not taken as an address, and the field rejects it as well.
  QVERIFY(edit_->isBlank());
  QApplication::clipboard()->setText(QStringLiteral("4242"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  // "4242" has more digits than one field takes, so the edit stays blank.
  QVERIFY(edit_->isBlank());
  // A plain number that fits goes into the field.
  QApplication::clipboard()->setText(QStringLiteral("42"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(edit_->field(0)->text(), QStringLiteral("42"));
}

// Tab does not step to the next field as a dot does. It moves focus out of the edit to after_.
void IpAddressEditTest::tabLeavesTheControl() {
  typeText(QStringLiteral("1.2"));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_->field(1)));
  pressKey(Qt::Key_Tab);
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after_));
}

// addressChanged fires once each for setAddress, clearAddress and a typed digit. While the edit is
// disabled, all four fields are disabled and ignore keys.
void IpAddressEditTest::changeSignalAndEnabling() {
  QSignalSpy changed(edit_, &CIpAddressEdit::addressChanged);
  edit_->setAddress(0x0A0B0C0Du);
  QCOMPARE(changed.count(), 1);
  edit_->clearAddress();
  QCOMPARE(changed.count(), 2);
  // Focus is still on field 0 from init, so the 7 goes there.
  typeText(QStringLiteral("7"));
  QCOMPARE(changed.count(), 3);

  edit_->setEnabled(false);
  for (int i = 0; i < 4; ++i) {
    QVERIFY(!edit_->field(i)->isEnabled());
  }
  // keyClicks targets field 0 directly instead of the focus widget, because a disabled widget
  // cannot hold focus.
  QTest::keyClicks(edit_->field(0), QStringLiteral("5"));
  QCOMPARE(edit_->field(0)->text(), QStringLiteral("7"));
  edit_->setEnabled(true);
  QVERIFY(edit_->field(3)->isEnabled());
}

// QTEST_MAIN creates the QApplication that the windows and clipboard need. The .moc include
// provides the meta-object code for this file's Q_OBJECT class.
QTEST_MAIN(IpAddressEditTest)
#include "ip_address_edit_test.moc"
