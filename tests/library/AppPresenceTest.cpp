// The app's taskbar presence and icon, and the library's click-away focus
// release.

#include "library/LibraryFixture.h"
#include "library/window/AppIcon.h"
#include "library/window/LibraryClickAway.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/AppIconChoice.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// The app never set a window icon of its own: window lists showed the
// desktop's generic one. Ours is the mark on a dark rounded square, at every
// size a desktop asks for.
TEST(LibraryAppPresence, TheAppHasAnIconOfItsOwn) {
  const QIcon icon = ownAppIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 48, 256}) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.width(), size);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size << ": the corner is rounded off";
    int light = 0;
    int dark = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const QColor colour = image.pixelColor(x, y);
        if (colour.alpha() < 250) continue;
        if (colour.lightnessF() > 0.8) ++light;
        if (colour.lightnessF() < 0.2) ++dark;
      }
    EXPECT_GT(dark, size * size / 3) << size;
    EXPECT_GT(light, size * size / 40) << size << ": the mark is drawn";
  }
}

TEST(LibraryAppPresence, FollowsTheTaskbarChoiceAndTheChosenIcon) {
  test::LibraryVault vault;  // fresh defaults
  UserDefaults& defaults = UserDefaults::standard();
  const QString folder = test::makeTempFolder(QStringLiteral("icons"));
  QImage ink(64, 64, QImage::Format_ARGB32);
  ink.fill(Qt::darkBlue);
  ASSERT_TRUE(ink.save(QDir(folder).filePath(QStringLiteral("1a.png"))));
  setAppIconFolder(folder);
  const qint64 own = QApplication::windowIcon().cacheKey();

  // Nothing stored: a taskbar presence and the app's own icon.
  restoreActivationPolicy();
  EXPECT_TRUE(showInDockEnabled());
  EXPECT_EQ(activationPolicy(), ActivationPolicy::regular);
  EXPECT_FALSE(chosenAppIcon());

  defaults.set(QString::fromLatin1(kShowInDockKey), false);
  restoreActivationPolicy();
  EXPECT_EQ(activationPolicy(), ActivationPolicy::accessory);
  enterRegularAppMode();
  EXPECT_EQ(activationPolicy(), ActivationPolicy::regular) << "a window the user works in shows";
  restoreActivationPolicy();
  EXPECT_EQ(activationPolicy(), ActivationPolicy::accessory) << "and its closing goes back to the choice";

  for (const char* name : {"classic", "no-such-icon"}) {
    defaults.set(QString::fromLatin1(kAppIconKey), QString::fromLatin1(name));
    EXPECT_FALSE(chosenAppIcon()) << name;
    restoreActivationPolicy();
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), own) << name;
  }
  defaults.set(QString::fromLatin1(kAppIconKey), QStringLiteral("1a"));
  ASSERT_TRUE(chosenAppIcon());
  applyAppIcon();
  EXPECT_NE(QApplication::windowIcon().cacheKey(), own);
  EXPECT_EQ(QApplication::windowIcon().pixmap(64).toImage().pixelColor(10, 10), QColor(Qt::darkBlue));
  defaults.remove(QString::fromLatin1(kAppIconKey));
  restoreActivationPolicy();
  EXPECT_EQ(QApplication::windowIcon().cacheKey(), own);
  setAppIconFolder(QStringLiteral(":/AppIcons"));
}

struct StoredIconCase {
  std::optional<const char*> stored;
  AppIconChoice choice;
  std::optional<const char*> storedAfterwards;
};

class LibraryStoredAppIcon : public testing::TestWithParam<StoredIconCase> {};

// The stored form is the artwork's code; a design name an earlier build
// stored is read as that design and rewritten, so no one loses their pick.
TEST_P(LibraryStoredAppIcon, ReadsTheCodeAndMovesEarlierNamesToIt) {
  test::LibraryVault vault;  // fresh defaults
  UserDefaults& defaults = UserDefaults::standard();
  const QString key = QString::fromLatin1(kAppIconKey);
  const StoredIconCase& c = GetParam();
  if (c.stored) defaults.set(key, QString::fromLatin1(*c.stored));
  EXPECT_EQ(storedAppIconChoice(), c.choice);
  const std::optional<QString> after = defaults.string(key);
  ASSERT_EQ(after.has_value(), c.storedAfterwards.has_value());
  if (after) {
    EXPECT_EQ(*after, QString::fromLatin1(*c.storedAfterwards));
  }
  EXPECT_EQ(chosenAppIcon().has_value(), c.choice != AppIconChoice::classic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryStoredAppIcon,
    testing::Values(StoredIconCase{std::nullopt, AppIconChoice::classic, std::nullopt},
                    StoredIconCase{"classic", AppIconChoice::classic, "classic"},
                    StoredIconCase{"13a1", AppIconChoice::frost, "13a1"},
                    StoredIconCase{"11a", AppIconChoice::phosphor, "11a"},
                    StoredIconCase{"frost", AppIconChoice::frost, "13a1"},
                    StoredIconCase{"lcd", AppIconChoice::lcd, "15a"},
                    StoredIconCase{"transcript", AppIconChoice::transcript, "10a"},
                    // Unknown values mean the app's own icon and are left as they are.
                    StoredIconCase{"Frost", AppIconChoice::classic, "Frost"},
                    StoredIconCase{"13A1", AppIconChoice::classic, "13A1"},
                    StoredIconCase{"", AppIconChoice::classic, ""}));

TEST(LibraryClickAwayFocus, AClickOutsideTextInputsEndsEditingAndStillWorks) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  auto* notes = new QTextEdit(&window);
  auto* list = new QListWidget(&window);
  list->addItems({QStringLiteral("Standup"), QStringLiteral("Budget")});
  column->addWidget(field);
  column->addWidget(notes);
  column->addWidget(list);
  window.resize(300, 300);
  new LibraryClickAway(window);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  field->setFocus();
  QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(field->hasFocus()) << "a click into the field keeps it";
  QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(notes->hasFocus()) << "a text view's inside counts as the text view";
  const QRect budget = list->visualItemRect(list->item(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, budget.center());
  EXPECT_FALSE(notes->hasFocus());
  EXPECT_EQ(list->currentRow(), 1) << "the click still selects the row";

  // Clicks in another window are not looked at.
  field->setFocus();
  QWidget other;
  auto* button = new QListWidget(&other);
  other.show();
  QTest::mouseClick(button->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(window.focusWidget(), field);
  EXPECT_TRUE(clickKeepsTextFocus(notes->viewport()));
  EXPECT_FALSE(clickKeepsTextFocus(list->viewport()));
  EXPECT_FALSE(clickKeepsTextFocus(nullptr));
}

}  // namespace
}  // namespace brevio
