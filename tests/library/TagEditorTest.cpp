// The tag chip and the tag editor: what typing, picking and removing do to
// the note's list, the suggestions offered, and the menu's opening and
// closing.

#include "library/LibraryFixture.h"
#include "library/tags/TagChip.h"
#include "library/tags/TagEditor.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(LibraryTagEntry, ReturnNormalisesWhatWasTyped) {
  struct Case {
    const char* typed;
    const char* tag;
  };
  const QList<Case> cases = {
      {"#design ", "design"},
      {"# ,, #", ""},
      {"  ##", ""},
      {"acme,corp", "acme corp"},
      {"acme, corp", "acme corp"},  // the comma's space and the typed one halve into one
      {"two   words", "two  words"},  // three spaces become two
      {"\tq3 planning\n", "q3 planning"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalizedTagEntry(QString::fromUtf8(c.typed)), QString::fromUtf8(c.tag)) << c.typed;
}

TEST(LibraryTagSuggestions, OfferOnlyTagsNotOnTheNoteThatContainTheQuery) {
  const QStringList suggestions = {"Acme Corp", "Design", "Hiring", "design-review"};
  struct Case {
    QStringList tags;
    const char* draft;
    QStringList offered;
  };
  const QList<Case> cases = {
      {{}, "", suggestions},
      {{"design"}, "#", {"Acme Corp", "Hiring", "design-review"}},
      {{}, "cor", {"Acme Corp"}},
      {{}, " #DES ", {"Design", "design-review"}},
      {{"acme corp", "hiring"}, "", {"Design", "design-review"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filteredTagSuggestions(suggestions, c.tags, QString::fromUtf8(c.draft)), c.offered) << c.draft;
}

TEST(LibraryTagList, AddingIgnoresAnyCaseOfAPresentTagAndRemovingTakesEverySpelling) {
  EXPECT_EQ(addingTag({"Acme"}, "acme"), std::nullopt);
  EXPECT_EQ(addingTag({"Acme"}, "Beta"), (QStringList{"Acme", "Beta"}));
  EXPECT_EQ(removingTag({"Acme", "beta", "ACME", "acme"}, "acme"), QStringList{"beta"});
}

class TagEditorTest : public ::testing::Test {
 protected:
  TagEditorTest() {
    window.resize(420, 300);
    auto* column = new QVBoxLayout(&window);
    editor = new TagEditor({"Acme"}, {"Acme", "Acme Corp", "Design", "Hiring"},
                           [this](const QStringList& tags) { changes.append(tags); }, nullptr, &window);
    column->addWidget(editor);
    column->addStretch();
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  void type(const QString& text) {
    editor->field()->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(editor->field(), text);
    QTest::keyClick(editor->field(), Qt::Key_Return);
  }

  ScopedVirtualClock clock;
  QWidget window;
  TagEditor* editor = nullptr;
  QList<QStringList> changes;
};

TEST_F(TagEditorTest, TypedTagsAreAddedOnceInTheSuggestionsSpelling) {
  type(QStringLiteral("#design "));
  EXPECT_EQ(editor->tags(), (QStringList{"Acme", "Design"})) << "the suggestion's spelling wins";
  EXPECT_TRUE(editor->field()->text().isEmpty());
  EXPECT_TRUE(editor->field()->hasFocus()) << "the field keeps the focus for the next tag";
  type(QStringLiteral("acme"));
  type(QStringLiteral("# , #"));
  EXPECT_EQ(changes, (QList<QStringList>{{"Acme", "Design"}})) << "nothing new, nothing reported";
  type(QStringLiteral("acme corp"));
  EXPECT_EQ(editor->tags(), (QStringList{"Acme", "Design", "Acme Corp"}));
  type(QStringLiteral("q3,launch"));
  EXPECT_EQ(editor->tags().last(), QStringLiteral("q3 launch"));
  EXPECT_EQ(changes.size(), 3);
}

TEST_F(TagEditorTest, TheMenuOffersWhatIsMissingAPickKeepsItOpenAndEscapeClosesItLater) {
  editor->field()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(editor->menuShown());
  EXPECT_EQ(editor->menu()->tags(), (QStringList{"Acme Corp", "Design", "Hiring"}));
  EXPECT_EQ(editor->menu()->cardHeight(), 3 * editor->menu()->rowFor("Design")->height() + 8);
  test::saveScreenshot(&window, QStringLiteral("library-tag-editor-menu"));

  QWidget* design = editor->menu()->rowFor(QStringLiteral("Design"));
  ASSERT_TRUE(design);
  QTest::mouseClick(design, Qt::LeftButton, {}, design->rect().center());
  QApplication::processEvents();
  EXPECT_EQ(editor->tags(), (QStringList{"Acme", "Design"}));
  EXPECT_TRUE(editor->menuShown());
  EXPECT_EQ(editor->menu()->tags(), (QStringList{"Acme Corp", "Hiring"}));

  QTest::keyClicks(editor->field(), QStringLiteral("zzz"));
  EXPECT_TRUE(editor->menuOpen());
  EXPECT_FALSE(editor->menuShown()) << "nothing matches: open, but nothing to show";
  QTest::keyClick(editor->field(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(editor->menuOpen()) << "the menu closes a moment after the focus goes";
  clock->advance(Milliseconds(150));
  QApplication::processEvents();
  EXPECT_FALSE(editor->menuOpen());
}

TEST_F(TagEditorTest, RemovingAChipRemovesEverySpellingOnce) {
  editor->setTags({"Acme", "beta", "ACME"});
  QApplication::processEvents();
  editor->remove(QStringLiteral("acme"));
  EXPECT_EQ(editor->tags(), QStringList{"beta"});
  EXPECT_EQ(changes, QList<QStringList>{{"beta"}});
}

TEST(LibraryTagMenu, ManyRowsStopAtTheCapAndScroll) {
  TagSuggestionMenu menu([](const QString&) {}, 200);
  QStringList tags;
  for (int i = 0; i < 30; ++i) tags << QStringLiteral("tag %1").arg(i);
  menu.setTags(tags);
  EXPECT_EQ(menu.cardHeight(), 200);
  menu.setTags({});
  EXPECT_EQ(menu.height(), 0) << "no rows, no menu";
}

// In the dark appearance over a window still in the desktop's light
// colours, the menu's rows stand on its own dark card: they once stood on a
// light box, white on near white.
TEST(LibraryTagMenu, TheCardUnderTheRowsTakesTheAppearance) {
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    QWidget window;
    Theme::setAppearanceName(&window, appearance);
    QPalette light = window.palette();
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    window.setPalette(light);
    window.resize(260, 200);
    auto* menu = new TagSuggestionMenu([](const QString&) {}, 200, &window);
    menu->setTags({QStringLiteral("Acme Corp"), QStringLiteral("Design")});
    window.show();
    QApplication::processEvents();
    const QImage picture = menu->grab().toImage();
    test::saveScreenshot(menu, QStringLiteral("library-tag-menu-") + appearance);
    // The far end of the first row, right of its text.
    const QWidget* row = menu->rowFor(QStringLiteral("Design"));
    ASSERT_TRUE(row);
    const QPoint blank = row->mapTo(menu, QPoint(row->width() - 6, row->height() / 2));
    const int grey = qGray(picture.pixel(blank * picture.devicePixelRatio()));
    if (appearance == QLatin1String("dark"))
      EXPECT_LT(grey, 80) << "the rows stand on a light box in the dark appearance";
    else
      EXPECT_GT(grey, 220);
  }
}

TEST(LibraryTagChip, SpokenLabelsAndTheRemoveButtonUnderThePointer) {
  TagChip::Options tap;
  tap.onTap = [] {};
  EXPECT_EQ(TagChip::spokenLabel("Acme", tap), QStringLiteral("Filter by tag Acme"));
  EXPECT_EQ(TagChip::spokenLabel("Acme", {}), QStringLiteral("Tag Acme"));
  TagChip::Options spoken;
  spoken.accessibility = QStringLiteral("Shared");
  EXPECT_EQ(TagChip::spokenLabel("Acme", spoken), QStringLiteral("Shared"));

  bool removed = false;
  TagChip::Options removable;
  removable.onRemove = [&] { removed = true; };
  TagChip chip(QStringLiteral("Acme"), removable);
  chip.show();
  EXPECT_FALSE(chip.removeShown());
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&chip, &enter);
  ASSERT_TRUE(chip.removeShown());
  chip.resize(chip.sizeHint());
  QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 6, chip.height() / 2));
  EXPECT_TRUE(removed);

  // Without a tap action a click does nothing.
  TagChip still(QStringLiteral("Design"));
  still.resize(still.sizeHint());
  QTest::mouseClick(&still, Qt::LeftButton, {}, still.rect().center());
}

TEST(LibraryTagChip, Pictures) {
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    QWidget sheet;
    Theme::setAppearanceName(&sheet, appearance);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, appearance == QLatin1String("dark") ? QColor(28, 28, 32) : QColor(246, 246, 247));
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&sheet);
    TagChip::Options active;
    active.active = true;
    active.leading = TagChip::Dot{};
    TagChip::Options icon;
    icon.leading = AppIcon::users;
    row->addWidget(new TagChip(QStringLiteral("Design"), {}, &sheet));
    row->addWidget(new TagChip(QStringLiteral("Client"), active, &sheet));
    row->addWidget(new TagChip(QStringLiteral("Shared"), icon, &sheet));
    sheet.resize(320, 40);
    sheet.show();
    QApplication::processEvents();
    test::saveScreenshot(&sheet, QStringLiteral("library-tag-chips-") + appearance);
  }
}

}  // namespace
}  // namespace brevio
