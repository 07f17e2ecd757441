// The library window's place and size, kept in the user defaults between
// launches and put back onto the screens there are now.

#include "library/window/WindowFrameAutosave.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(WindowFrame, ComesBackOnTheScreenItOverlapsMostAndInsideIt) {
  const QList<QRect> screens = {QRect(0, 0, 1440, 875), QRect(1440, 0, 1920, 1050)};
  const QSize minimum(700, 717);
  struct Case {
    const char* what;
    QRect stored;
    std::optional<QRect> restored;
  };
  const Case cases[] = {
      {"as it was", QRect(100, 40, 1000, 800), QRect(100, 40, 1000, 800)},
      {"on the second screen", QRect(1600, 100, 1240, 838), QRect(1600, 100, 1240, 838)},
      {"hanging off the right edge: pulled in", QRect(800, 40, 1000, 800), QRect(1440 - 1000, 40, 1000, 800)},
      {"straddling: the screen holding most of it", QRect(1300, 10, 1000, 800), QRect(1440, 10, 1000, 800)},
      {"taller than its screen: shrunk to it", QRect(0, 0, 1000, 1200), QRect(0, 0, 1000, 875)},
      {"never below the minimum", QRect(10, 10, 300, 200), QRect(10, 10, 700, 717)},
      {"on a monitor since unplugged", QRect(4000, 0, 1000, 800), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(restoredWindowFrame(c.stored, screens, minimum), c.restored);
  }
  EXPECT_EQ(restoredWindowFrame(QRect(0, 0, 800, 800), {}, minimum), std::nullopt);
}

TEST(WindowFrame, IsStoredAsATypedDictionaryAndRejectedWhenDamaged) {
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
  EXPECT_EQ(storedWindowFrame(defaults, QStringLiteral("BrevioLibrary")), std::nullopt);
  storeWindowFrame(defaults, QStringLiteral("BrevioLibrary"), QRect(12, 34, 900, 720));
  UserDefaults reread(folder.filePath(QStringLiteral("defaults.json")));
  EXPECT_EQ(storedWindowFrame(reread, QStringLiteral("BrevioLibrary")), QRect(12, 34, 900, 720));
  EXPECT_EQ(reread.dictionary(QStringLiteral("windowFrame.BrevioLibrary")).value(QStringLiteral("width")).toInt(), 900);

  for (const QVariantMap& damaged :
       {QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}},
        QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}, {QStringLiteral("width"), 0},
                    {QStringLiteral("height"), 700}},
        QVariantMap{{QStringLiteral("x"), QStringLiteral("left")}, {QStringLiteral("y"), 2},
                    {QStringLiteral("width"), 800}, {QStringLiteral("height"), 700}}}) {
    defaults.set(QStringLiteral("windowFrame.BrevioLibrary"), damaged);
    EXPECT_EQ(storedWindowFrame(defaults, QStringLiteral("BrevioLibrary")), std::nullopt);
  }
}

TEST(WindowFrameAutosave, SavesOnceMovingRestsAndPutsTheFrameBackOnTheNextWindow) {
  ScopedVirtualClock clock;
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect moved(screen.x() + 30, screen.y() + 20, screen.width() / 2, screen.height() / 2);
  {
    QWidget window;
    auto* autosave = new WindowFrameAutosave(window, QStringLiteral("Test"), defaults);
    EXPECT_FALSE(autosave->restore()) << "nothing saved yet";
    window.setGeometry(screen.x(), screen.y(), 200, 150);
    window.show();
    window.setGeometry(moved);
    clock->advance(100ms);
    EXPECT_EQ(storedWindowFrame(defaults, QStringLiteral("Test")), std::nullopt) << "still moving";
    clock->advance(400ms);
    EXPECT_EQ(storedWindowFrame(defaults, QStringLiteral("Test")), moved);
    // Closing saves what the window shows at that moment, without waiting.
    const QRect last = moved.adjusted(5, 5, 5, 5);
    window.setGeometry(last);
    window.close();
    EXPECT_EQ(storedWindowFrame(defaults, QStringLiteral("Test")), last);
  }
  QWidget next;
  next.setGeometry(screen.x(), screen.y(), 200, 150);
  WindowFrameAutosave autosave(next, QStringLiteral("Test"), defaults);
  EXPECT_TRUE(autosave.restore());
  EXPECT_EQ(next.geometry(), moved.adjusted(5, 5, 5, 5));
}

}  // namespace
}  // namespace brevio
