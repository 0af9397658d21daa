/*
 * Tests the frameless wait dialog CDlgBuffer with Qt Test: its controls and size, the keys it
 * ignores, how each way of ending it sets its result, its stretched background bitmap, and a busy
 * spinner that only moves while it is shown. Most cases run the dialog modally through execWith,
 * which queues the check so that it runs inside exec()'s own loop. If the check leaves the dialog
 * open, execWith ends it with 99, so the returned value tells which path closed the dialog:
 * kIdCancel (2) for the Cancel button or the window being closed, the endWith argument, or 99 when
 * nothing did.
 */
#include "telvane/app/dlg_buffer.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

#include "telvane/skin/busy_spinner.h"
#include "telvane/skin/dialog_units.h"
#include "telvane/skin/picture_ex.h"
#include "telvane/skin/png_button.h"
#include "telvane/skin/skin_resources.h"

namespace {

// Runs the check once the dialog's modal loop is running, then ends it if the check did not.
int execWith(CDlgBuffer& dialog, const std::function<void()>& whileShown) {
  // A zero-delay single shot fires only after exec() has entered its event loop, so whileShown
  // runs with the dialog already shown; with the dialog as context object the call is dropped if
  // the dialog goes away first.
  QTimer::singleShot(0, &dialog, [&dialog, whileShown] {
    whileShown();
    // 99 is a result that no other path in these tests produces, so a returned 99 proves that
    // nothing done inside whileShown ended the dialog.
    if (dialog.isVisible()) {
      dialog.endWith(99);
    }
  });
  return dialog.exec();
}

}  // namespace

class DlgBufferTest : public QObject {
  Q_OBJECT

 private slots:
  void templateControls();
  void keyboardCannotCloseOrTrigger();
  void cancelEndsWithTwo();
  void ownerEndsWithItsResult();
  void closingTheWindowCountsAsCancel();
  void backgroundIsTheStretchedBitmap();
  void searchShowsMotionOnlyWhileShown();
};

void DlgBufferTest::templateControls() {
  CDlgBuffer dialog;
  QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
  QCOMPARE(dialog.size(), dluSizeToPixels(181, 82, kShellDlg8Units, &dialog));

  auto* picture = dialog.findChild<CPictureEx*>(QStringLiteral("1043"));
  QVERIFY(picture != nullptr);
  QVERIFY(!picture->hasPicture());

  auto* cancel = dialog.findChild<CPngButton*>(QStringLiteral("1048"));
  QVERIFY(cancel != nullptr);
  QCOMPARE(cancel, dialog.cancelButton());
  QVERIFY2(cancel->hasImage(), qPrintable(skinPath(QStringLiteral("Cancel.png"))));
  QVERIFY(dialog.rect().contains(cancel->geometry()));

  auto* text = dialog.findChild<QLabel*>(QStringLiteral("1049"));
  QVERIFY(text != nullptr);
  QCOMPARE(text->text(), QStringLiteral("Search..."));
  QVERIFY(text->isHidden());
  QVERIFY(text->alignment().testFlag(Qt::AlignHCenter));
}

void DlgBufferTest::keyboardCannotCloseOrTrigger() {
  CDlgBuffer dialog;
  bool stillShown = false;
  const int result = execWith(dialog, [&dialog, &stillShown] {
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Each key is sent to the dialog, to its Cancel button and to its native window, so neither
    // widget-level nor window-level key handling may close the dialog or press Cancel.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Delete}) {
      QTest::keyClick(&dialog, key);
      QTest::keyClick(dialog.cancelButton(), key);
      QTest::keyClick(dialog.windowHandle(), key);
    }
    QCoreApplication::processEvents();
    stillShown = dialog.isVisible();
  });
  // The dialog was still visible after all the keys, and the 99 shows that it was ended only by
  // execWith's fallback.
  QVERIFY(stillShown);
  QCOMPARE(result, 99);
}

void DlgBufferTest::cancelEndsWithTwo() {
  CDlgBuffer dialog;
  const int result = execWith(dialog, [&dialog] {
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CPngButton* cancel = dialog.cancelButton();
    const QPoint centre = cancel->geometry().center();
    // The click goes through the window handle at the button's centre in dialog coordinates, so it
    // arrives the way a user's click would rather than as a direct widget call.
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, centre);
  });
  QCOMPARE(result, CDlgBuffer::kIdCancel);
  QCOMPARE(result, 2);
  QVERIFY(!dialog.isVisible());
}

void DlgBufferTest::ownerEndsWithItsResult() {
  CDlgBuffer dialog;
  QVERIFY(!dialog.endWith(5));  // not shown: nothing to end

  // While the modal loop runs, endWith reports true and its argument becomes the value that exec()
  // returns, here 0.
  const int result = execWith(dialog, [&dialog] { QVERIFY(dialog.endWith(0)); });
  QCOMPARE(result, 0);

  // The same dialog runs again for the next search.
  QCOMPARE(execWith(dialog, [&dialog] { dialog.endWith(7); }), 7);
}

void DlgBufferTest::closingTheWindowCountsAsCancel() {
  CDlgBuffer dialog;
  // close() ends exec() with the same kIdCancel as the Cancel button, not with a separate code.
  QCOMPARE(execWith(dialog, [&dialog] { dialog.close(); }), CDlgBuffer::kIdCancel);
}

void DlgBufferTest::backgroundIsTheStretchedBitmap() {
  const QImage bitmap = loadBitmapResource(kWaitBackgroundBitmapId);
  QVERIFY(!bitmap.isNull());
  CDlgBuffer dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Both images are converted to RGB32 so that pixels compare by colour alone, whatever format
  // grab() or the resource produced.
  const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage expected = bitmap.scaled(dialog.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
  // Away from the Cancel button and the activity mark, every sampled pixel is the bitmap's.
  const QRect button = dialog.cancelButton()->geometry();
  const QRect spinner = dialog.spinner()->geometry();
  int sampled = 0;
  // Every fourth pixel in each direction is sampled; the tolerance of 3 per channel absorbs small
  // differences between the dialog's own scaling and this smooth rescale.
  for (int y = 0; y < shown.height(); y += 4) {
    for (int x = 0; x < shown.width(); x += 4) {
      if (button.contains(x, y) || spinner.contains(x, y)) {
        continue;
      }
      const QColor a(shown.pixel(x, y));
      const QColor b(expected.pixel(x, y));
      QVERIFY2(qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3,
               qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
      ++sampled;
    }
  }
  // More than 1000 compared samples guard against a pass in which nearly every pixel was skipped,
  // for example a dialog mostly covered by the button and the spinner.
  QVERIFY(sampled > 1000);
  dialog.hide();
}

void DlgBufferTest::searchShowsMotionOnlyWhileShown() {
  CDlgBuffer dialog;
  CBusySpinner* spinner = dialog.spinner();
  QVERIFY(spinner != nullptr);
  QVERIFY(!spinner->isSpinning());
  QVERIFY(dialog.rect().contains(spinner->geometry()));
  QVERIFY(!spinner->geometry().intersects(dialog.cancelButton()->geometry()));

  QImage first;
  QImage later;
  bool spinningWhileShown = false;
  execWith(dialog, [&] {
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read inside the modal loop, because the spinner only runs while the dialog is shown.
    spinningWhileShown = spinner->isSpinning();
    // What the user sees, a few frames apart: the whole dialog, not the control alone.
    first = dialog.grab().toImage();
    // Four frame periods give the spinner time to draw new frames before the second grab.
    QTest::qWait(CBusySpinner::kFrameMs * 4);
    later = dialog.grab().toImage();
  });
  QVERIFY(spinningWhileShown);
  QVERIFY2(first != later, "the wait dialog is a still picture");
  // Hidden again, it stops ticking; the next search starts it again.
  QVERIFY(!spinner->isSpinning());
  // A second exec shows that the spinner starts again each time the dialog is shown.
  execWith(dialog, [&] { spinningWhileShown = spinner->isSpinning(); });
  QVERIFY(spinningWhileShown);
}

QTEST_MAIN(DlgBufferTest)
#include "dlg_buffer_test.moc"
