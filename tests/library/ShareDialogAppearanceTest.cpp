// The dialogs the library opens over a dark window are dark too, and light
// over a light one: "Share meeting"'s file dialog and the alert it may show,
// every text of each at 4.5:1 against what is behind it.
#include "library/LibraryFixture.h"
#include "library/detail/NoteExport.h"
#include "support/RenderedContrast.h"
#include "ui/PopupAppearance.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct SeenDialog {
  bool seen = false;
  bool darkWindow = false;
  QStringList unreadable;
};

SeenDialog measured(QWidget& dialog, const QString& name) {
  SeenDialog seen;
  seen.seen = true;
  seen.darkWindow = dialog.palette().color(QPalette::Window).lightnessF() < 0.5;
  seen.unreadable = test::unreadableTexts(dialog);
  test::saveScreenshot(&dialog, name);
  return seen;
}

TEST(ShareDialogAppearance, TheShareMeetingDialogAndItsAlertFollowTheAppearance) {
  installPopupAppearance(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  for (const QString& appearance : {QStringLiteral("dark"), QStringLiteral("light")}) {
    QWidget window;
    Theme::setAppearanceName(&window, appearance);
    window.resize(500, 400);
    window.show();
    SeenDialog share;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      poll.stop();
      share = measured(*dialog, QStringLiteral("share-meeting-dialog-") + appearance);
      dialog->reject();
    });
    poll.start();
    exportNoteAsHTML(&window, QStringLiteral("Weekly sync"), QString(), std::nullopt, QString(), {}, QString());
    ASSERT_TRUE(share.seen) << appearance.toStdString();
    EXPECT_EQ(share.darkWindow, appearance == QLatin1String("dark")) << appearance.toStdString();
    EXPECT_TRUE(share.unreadable.isEmpty()) << appearance.toStdString() << ":\n"
                                            << share.unreadable.join(u'\n').toStdString();

    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Share meeting"),
                      QStringLiteral("Couldn't save the meeting file. Check free disk space, then try again."),
                      QMessageBox::Ok, &window);
    alert.show();
    QApplication::processEvents();
    const SeenDialog said = measured(alert, QStringLiteral("share-meeting-alert-") + appearance);
    EXPECT_EQ(said.darkWindow, appearance == QLatin1String("dark")) << appearance.toStdString();
    EXPECT_TRUE(said.unreadable.isEmpty()) << appearance.toStdString() << ":\n"
                                           << said.unreadable.join(u'\n').toStdString();
  }
}

}  // namespace
}  // namespace brevio
