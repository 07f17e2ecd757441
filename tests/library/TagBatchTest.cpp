// The batch tag field and the tag rename popover on their own.

#include "library/LibraryFixture.h"
#include "library/tags/BatchTagField.h"
#include "library/tags/RenameTagPopover.h"
#include "library/tags/TagEditor.h"
#include "platform/core/Clock.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class BatchTagFieldTest : public ::testing::Test {
 protected:
  BatchTagFieldTest() {
    window.resize(420, 300);
    auto* column = new QVBoxLayout(&window);
    field = new BatchTagField({"Acme", "Acme Corp", "Design"}, [this](const QString& tag) { applied << tag; }, &window);
    column->addWidget(field);
    column->addStretch();
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  void enter(const QString& text) {
    QTest::keyClicks(field->field(), text);
    QTest::keyClick(field->field(), Qt::Key_Return);
  }

  ScopedVirtualClock clock;
  QWidget window;
  BatchTagField* field = nullptr;
  QStringList applied;
};

TEST_F(BatchTagFieldTest, EveryEntryIsAppliedEvenTwiceInTheSuggestionsSpelling) {
  field->setFocusRequest(1);
  enter(QStringLiteral("#acme corp "));
  enter(QStringLiteral("Acme Corp"));
  enter(QStringLiteral(" # , "));
  enter(QStringLiteral("q3,launch"));
  EXPECT_EQ(applied, (QStringList{"Acme Corp", "Acme Corp", "q3 launch"}));
  EXPECT_TRUE(field->field()->text().isEmpty());
  EXPECT_TRUE(field->field()->hasFocus());
}

TEST_F(BatchTagFieldTest, TheMenuOffersEveryMatchAndEachFocusRequestFocuses) {
  EXPECT_EQ(batchTagSuggestions({"Acme", "Acme Corp", "Design"}, QStringLiteral(" #cme")),
            (QStringList{"Acme", "Acme Corp"}));
  EXPECT_EQ(batchTagSuggestions({"Acme", "Design"}, QString()), (QStringList{"Acme", "Design"}));
  QLineEdit other(&window);
  window.layout()->addWidget(&other);
  other.show();
  for (int request : {3, 7}) {
    other.setFocus();
    ASSERT_FALSE(field->field()->hasFocus());
    field->setFocusRequest(request);
    EXPECT_TRUE(field->field()->hasFocus()) << request;
  }
  QApplication::processEvents();
  ASSERT_TRUE(field->menuShown());
  EXPECT_EQ(field->menu()->tags(), (QStringList{"Acme", "Acme Corp", "Design"})) << "tags already on notes stay";
  test::saveScreenshot(&window, QStringLiteral("library-batch-tag-menu"));
  QWidget* design = field->menu()->rowFor(QStringLiteral("Design"));
  ASSERT_TRUE(design);
  QTest::mouseClick(design, Qt::LeftButton, {}, design->rect().center());
  EXPECT_EQ(applied, QStringList{"Design"});
  QTest::keyClick(field->field(), Qt::Key_Escape);
  clock->advance(Milliseconds(TagEditor::kCloseDelayMs));
  QApplication::processEvents();
  EXPECT_FALSE(field->menuOpen());
}

TEST(LibraryRenameTag, BlankOrSameNamesCannotBeSavedAndReturnThenGivesUp) {
  struct Case {
    const char* draft;
    bool can;
  };
  for (const Case& c : QList<Case>{{"   ", false}, {"ACME", false}, {" acme\t", false}, {"Acme Corp", true}, {"#acme", true}})
    EXPECT_EQ(canRenameTag(QString::fromUtf8(c.draft), QStringLiteral("acme")), c.can) << c.draft;

  QString renamed;
  int cancelled = 0;
  RenameTagPopover popover(QStringLiteral("acme"), [&](const QString& name) { renamed = name; }, [&] { ++cancelled; });
  popover.show();
  popover.field()->setText(QStringLiteral("   "));
  EXPECT_FALSE(popover.renameButton()->isEnabled());
  QTest::keyClick(popover.field(), Qt::Key_Return);
  EXPECT_EQ(cancelled, 1);
  popover.field()->setText(QStringLiteral("  #Acme Corp  "));
  QTest::keyClick(popover.field(), Qt::Key_Return);
  EXPECT_EQ(renamed, QStringLiteral("#Acme Corp")) << "only the outer spaces go";
  QTest::keyClick(popover.field(), Qt::Key_Escape);
  EXPECT_EQ(cancelled, 2);
  popover.cancelButton()->click();
  EXPECT_EQ(cancelled, 3);
}

}  // namespace
}  // namespace brevio
