/*
 * Qt Test cases for CNumEdit, a line edit that, as these checks expect, drops non-digit keystrokes
 * and, once locked with setLocked, also refuses typing, backspace, delete and paste, turns
 * read-only and takes the palette's Window colour as its Base. Text set by the program is never
 * filtered, and neither is pasted text while the field is unlocked. The typing case is
 * data-driven: typing_data supplies rows of lock state, starting text, keys, backspace count and
 * expected text, and typing replays each row on a fresh field. The clipboard tests skip when text
 * does not round-trip through the system clipboard.
 */
#include "telvane/skin/num_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <memory>

namespace {

// The Paste entry of the field's own context menu (the one a right click opens).
QAction* pasteAction(QMenu& menu) {
  // Matches either the standard action object name or the English menu text, so the lookup works
  // where only one of the two is set; the first match wins.
  for (QAction* action : menu.actions()) {
    if (action->objectName() == QStringLiteral("edit-paste") || action->text().startsWith(QStringLiteral("&Paste"))) {
      return action;
    }
  }
  // Null means the menu has no Paste entry, which is what the locked step expects.
  return nullptr;
}

}  // namespace

class NumEditTest : public QObject {
  Q_OBJECT

 private slots:
  void typing_data();
  void typing();
  void programTextIsNotFiltered();
  void pasteIsNotFilteredUnlessLocked();
  void lockCanBeLifted();
  void lockedFieldRefusesTheContextMenusPasteAndLooksReadOnly();
};

void NumEditTest::typing_data() {
  QTest::addColumn<bool>("locked");
  QTest::addColumn<QString>("initial");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("backspaces");
  QTest::addColumn<QString>("expected");

  // In the second row "8a0-8 0.x" keeps only its four digits, giving "8080"; backspace rows start
  // from "554" and remove from the end.
  QTest::newRow("digits") << false << QString() << QStringLiteral("8080") << 0 << QStringLiteral("8080");
  QTest::newRow("letters and signs ignored")
      << false << QString() << QStringLiteral("8a0-8 0.x") << 0 << QStringLiteral("8080");
  QTest::newRow("backspace works") << false << QStringLiteral("554") << QString() << 1 << QStringLiteral("55");
  QTest::newRow("locked ignores digits") << true << QStringLiteral("554") << QStringLiteral("12") << 0
                                         << QStringLiteral("554");
  QTest::newRow("locked ignores backspace") << true << QStringLiteral("554") << QString() << 2 << QStringLiteral("554");
  QTest::newRow("locked ignores letters") << true << QString() << QStringLiteral("ab") << 0 << QString();
}

void NumEditTest::typing() {
  QFETCH(bool, locked);
  QFETCH(QString, initial);
  QFETCH(QString, typed);
  QFETCH(int, backspaces);
  QFETCH(QString, expected);

  CNumEdit edit;
  // setText runs before setLocked, so the starting text is in place whatever the lock does; keys
  // and backspaces then go through the widget's key handling.
  edit.setText(initial);
  edit.setLocked(locked);
  QCOMPARE(edit.isLocked(), locked);
  QTest::keyClicks(&edit, typed);
  for (int i = 0; i < backspaces; ++i) {
    QTest::keyClick(&edit, Qt::Key_Backspace);
  }
  QCOMPARE(edit.text(), expected);
}

void NumEditTest::programTextIsNotFiltered() {
  // Locking filters only the user's keys: program text with letters and a minus sign is kept
  // verbatim even on a locked field.
  CNumEdit edit;
  edit.setLocked(true);
  edit.setText(QStringLiteral("abc-12"));
  QCOMPARE(edit.text(), QStringLiteral("abc-12"));
}

void NumEditTest::pasteIsNotFilteredUnlessLocked() {
  QApplication::clipboard()->setText(QStringLiteral("8o"));
  if (QApplication::clipboard()->text() != QStringLiteral("8o")) {
    QSKIP("no clipboard on this platform");
  }
  CNumEdit edit;
  // Unlocked Ctrl+V pastes "8o" unchanged, letter included, because only typed keys are filtered.
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(edit.text(), QStringLiteral("8o"));

  CNumEdit locked;
  locked.setText(QStringLiteral("1"));
  locked.setLocked(true);
  QTest::keyClick(&locked, Qt::Key_V, Qt::ControlModifier);
  // Home then Delete would erase the "1" if the lock let forward deletion through, so the final
  // compare covers both paste and Delete.
  QTest::keyClick(&locked, Qt::Key_Home);
  QTest::keyClick(&locked, Qt::Key_Delete);
  QCOMPARE(locked.text(), QStringLiteral("1"));
}

void NumEditTest::lockCanBeLifted() {
  CNumEdit edit;
  edit.setLocked(true);
  QTest::keyClicks(&edit, QStringLiteral("12"));
  QCOMPARE(edit.text(), QString());
  edit.setLocked(false);
  QTest::keyClicks(&edit, QStringLiteral("12"));
  QCOMPARE(edit.text(), QStringLiteral("12"));
}

void NumEditTest::lockedFieldRefusesTheContextMenusPasteAndLooksReadOnly() {
  QApplication::clipboard()->setText(QStringLiteral("99"));
  if (QApplication::clipboard()->text() != QStringLiteral("99")) {
    QSKIP("no clipboard on this platform");
  }
  CNumEdit edit;
  edit.setText(QStringLiteral("554"));
  // Taken before any locking, as the reference for the unlocked look.
  const QColor unlockedBase = edit.palette().color(QPalette::Base);

  struct Step {
    bool locked;
    bool pasteOffered;
    QString afterPaste;
  };
  // Locked: the menu offers no Paste and the text stays; lifted: the menu pastes again and the
  // field looks as it did before.
  for (const Step& step : {Step{true, false, QStringLiteral("554")}, Step{false, true, QStringLiteral("99")}}) {
    // The same widget goes locked then unlocked, so the second step also proves that lifting the
    // lock restores the editable state, the colour and paste.
    edit.setLocked(step.locked);
    QCOMPARE(edit.isReadOnly(), step.locked);
    const QColor base = edit.palette().color(QPalette::Base);
    if (step.locked) {
      QVERIFY2(base != unlockedBase, "a locked field looks like an editable one");
      QCOMPARE(base, edit.palette().color(QPalette::Window));
    } else {
      QCOMPARE(base, unlockedBase);
    }
    // Everything is selected so a successful paste replaces the whole text: "554" becomes "99".
    edit.selectAll();
    // createStandardContextMenu hands ownership to the caller; the unique_ptr deletes the menu at
    // the end of each step.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    // A read-only field's menu leaves the entry out; a disabled entry would do as well.
    QAction* paste = pasteAction(*menu);
    // pasteOffered holds only when the entry both exists and is enabled.
    QCOMPARE(paste != nullptr && paste->isEnabled(), step.pasteOffered);
    if (paste != nullptr) {
      paste->trigger();
    }
    QCOMPARE(edit.text(), step.afterPaste);
    // Ctrl+V agrees with the menu.
    edit.setText(QStringLiteral("554"));
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.text(), step.afterPaste);
    // Reset so the next step starts from the same text.
    edit.setText(QStringLiteral("554"));
  }
}

QTEST_MAIN(NumEditTest)
#include "num_edit_test.moc"
