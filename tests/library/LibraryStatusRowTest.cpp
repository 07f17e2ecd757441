// The library's status row on its own, and the shapes it is drawn with.

#include "library/LibraryFixture.h"
#include "library/sidebar/LibraryStatusRow.h"
#include "library/sidebar/LibraryStatusRows.h"
#include "meeting/import/ImportDropModel.h"
#include "panel/BrevioModel.h"
#include "library/window/SuperellipseRectangle.h"
#include "meeting/import/ImportWaveform.h"
#include "ui/ButtonStyles.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using Row = LibraryStatusRowContent;

Row titled(const QString& title, const QString& status, QList<Row::Action> actions = {}) {
  Row row;
  row.title = title;
  row.status = status;
  row.actions = std::move(actions);
  return row;
}

QStringList titles(const QList<StyledButton*>& buttons) {
  QStringList out;
  for (const StyledButton* button : buttons) out << button->label().text;
  return out;
}

TEST(LibraryStatusRowView, WithoutATitleTheStatusLeadsAndItsOneActionStandsBelow) {
  Row content;
  content.leading = Row::Leading::warning;
  content.status = QStringLiteral("Microphone is busy.");
  content.actions = {{QStringLiteral("Open Settings"), true, {}, {}}};
  LibraryStatusRow row(content);
  row.resize(300, row.sizeHint().height());
  row.show();
  QApplication::processEvents();
  EXPECT_EQ(row.firstLineText()->text(), QStringLiteral("Microphone is busy."));
  EXPECT_EQ(row.firstLineText()->palette().color(QPalette::WindowText), Theme::primaryLabel(&row));
  EXPECT_EQ(titles(row.visibleActionButtons()), QStringList{"Open Settings"});
  EXPECT_TRUE(row.visibleActionButtons()[0]->isVisibleTo(&row));
}

TEST(LibraryStatusRowView, ASingleActionGoesInlineWhileItFitsBesideTheTitle) {
  bool ran = false;
  LibraryStatusRow row(titled(QStringLiteral("Tavlin 2.1 is available"), QString(),
                              {{QStringLiteral("Install"), true, QStringLiteral("Install Tavlin 2.1"), [&] { ran = true; }}}));
  row.resize(300, 60);
  row.show();
  QApplication::processEvents();
  ASSERT_TRUE(row.inlineFits());
  StyledButton* inlineButton = row.visibleActionButtons()[0];
  EXPECT_TRUE(inlineButton->isVisibleTo(&row));
  EXPECT_EQ(inlineButton->accessibleName(), QStringLiteral("Install Tavlin 2.1"));
  QTest::mouseClick(inlineButton, Qt::LeftButton, {}, inlineButton->rect().center());
  EXPECT_TRUE(ran);

  row.resize(150, 60);
  QApplication::processEvents();
  EXPECT_FALSE(row.inlineFits()) << "a narrow row moves the action under the status";
  EXPECT_FALSE(inlineButton->isVisibleTo(&row));
  EXPECT_TRUE(row.visibleActionButtons()[0]->isVisibleTo(&row));
  row.resize(300, 60);
  QApplication::processEvents();
  EXPECT_TRUE(row.inlineFits());
}

TEST(LibraryStatusRowView, TwoActionsStandBelowInOrder) {
  LibraryStatusRow row(titled(QStringLiteral("Unfinished meeting"), QStringLiteral("The audio was kept."),
                              {{QStringLiteral("Recover"), true, {}, {}}, {QStringLiteral("Discard"), false, {}, {}}}));
  row.resize(600, 100);
  row.show();
  QApplication::processEvents();
  EXPECT_EQ(titles(row.visibleActionButtons()), (QStringList{"Recover", "Discard"}));
  EXPECT_LT(row.visibleActionButtons()[0]->x(), row.visibleActionButtons()[1]->x());
}

TEST(LibraryStatusRowView, TheBarIsClampedAndReadsWholePercents) {
  struct Case {
    double value;
    const char* reading;
  };
  for (const Case& c : QList<Case>{{-0.5, "0 percent"}, {0.429, "42 percent"}, {1.7, "100 percent"}}) {
    EXPECT_EQ(barAccessibilityValue(c.value), QString::fromUtf8(c.reading));
    Row content;
    content.status = QStringLiteral("Downloading");
    content.bar = c.value;
    LibraryStatusRow row(content);
    ASSERT_TRUE(row.progressBar());
    EXPECT_EQ(row.progressBar()->accessibleName(), QStringLiteral("Download progress"));
    EXPECT_EQ(row.progressBar()->accessibleDescription(), QString::fromUtf8(c.reading));
  }
}

TEST(LibraryStatusRowView, AWarningTurnsNeutralWhileTheWindowIsInactive) {
  Row content = titled(QStringLiteral("Note not saved"), QStringLiteral("The disk is full."));
  content.tone = Row::Tone::warning;
  content.leading = Row::Leading::warning;
  QWidget other;
  LibraryStatusRow row(content);
  row.show();
  QApplication::setActiveWindow(&row);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
  EXPECT_EQ(row.effectiveTone(), Row::Tone::warning);
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row.isActiveWindow(); }));
  EXPECT_EQ(row.effectiveTone(), Row::Tone::neutral);
}

TEST(LibraryStatusRowView, SettlingFoldsTheWaveformAway) {
  Row content = titled(QStringLiteral("Interview"), QStringLiteral("Saved"));
  content.waveform = QVector<double>(56, 0.5);
  content.progress = 1;
  LibraryStatusRow open(content);
  ASSERT_TRUE(open.waveform());
  EXPECT_EQ(open.waveform()->height(), 18);
  content.settle = 1;
  LibraryStatusRow settled(content);
  EXPECT_EQ(settled.waveform()->height(), 0);
}

// Every kind of row, in both appearances, for looking at.
TEST(LibraryStatusRowView, Pictures) {
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    QWidget sheet;
    Theme::setAppearanceName(&sheet, appearance);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, appearance == QLatin1String("dark") ? QColor(28, 28, 32) : QColor(232, 232, 235));
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    Row processing = titled(QStringLiteral("Weekly sync"), QStringLiteral("Transcribing\u2026 42%"));
    processing.leading = Row::Leading::spinner;
    processing.detail = QStringLiteral("Your recording is saved.");
    Row update = titled(QStringLiteral("Tavlin 2.1 is available"), QString(), {{QStringLiteral("Install"), true, {}, {}}});
    update.tone = Row::Tone::cobalt;
    update.closeLabel = QStringLiteral("Dismiss");
    Row recovery = titled(QStringLiteral("Unfinished meeting"),
                          QStringLiteral("Tavlin quit during this recording. The audio was kept."),
                          {{QStringLiteral("Recover"), true, {}, {}}, {QStringLiteral("Discard"), false, {}, {}}});
    recovery.leading = Row::Leading::warning;
    recovery.tone = Row::Tone::warning;
    Row download;
    download.status = QStringLiteral("Waits for the speech model for this language.");
    download.bar = 0.42;
    Row imported = titled(QStringLiteral("Interview"), QStringLiteral("Writing the note\u2026"));
    imported.leading = Row::Leading::spinner;
    QVector<double> peaks;
    for (int i = 0; i < 56; ++i) peaks << 0.2 + 0.6 * std::abs(std::sin(i * 0.37));
    imported.waveform = peaks;
    imported.progress = 0.6;
    Row lifted = imported;
    lifted.lift = 1;
    for (const Row& row : {processing, update, recovery, download, imported, lifted})
      column->addWidget(new LibraryStatusRow(row, &sheet));
    sheet.resize(300, sheet.sizeHint().height());
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    QApplication::processEvents();
    test::saveScreenshot(&sheet, QStringLiteral("library-status-rows-") + appearance);
  }
}

// The finished import's row settled and then vanished at once, pulling the
// list up in one jump: after settling it folds away upwards, from the height
// it was drawn at to none, between 0.585 and 0.9 s.
TEST(LibraryStatusStackView, TheFinishedImportFoldsAwayUpwards) {
  ImportDropModel drop;
  const QDateTime start = QDateTime::currentDateTime();
  drop.setClock(start);
  drop.setCapturing(true);  // the record stays while the test moves its clock
  drop.complete(QStringLiteral("Interview.m4a"), QStringLiteral("Interview with Sam"), QStringLiteral("Saved"),
                std::nullopt);
  BrevioModel model;
  LibraryStatusContext context;
  context.drop = &drop;
  LibraryStatusStack stack;
  stack.resize(280, 400);
  stack.show();
  auto heightAt = [&](int ms) {
    drop.setClock(start.addMSecs(ms));
    stack.setRows(libraryStatusRows(model, context));
    stack.layout()->activate();
    stack.resize(280, stack.sizeHint().height());
    QApplication::processEvents();
    return stack.layout()->itemAt(0)->widget()->height();
  };
  const int full = heightAt(0);
  ASSERT_GT(full, 30);
  EXPECT_EQ(heightAt(500), full) << "folded while still settling";
  EXPECT_EQ(stack.doneHeight(), full);
  struct Step {
    int ms;
    double shown;  // the part of the row still shown
  };
  // collapse = ease-in-out cubic of (t - 0.65) / 0.35, t = elapsed / 0.9 s
  for (const Step step : {Step{700, 0.805}, Step{800, 0.128}, Step{850, 0.016}, Step{899, 0.0}})
    EXPECT_NEAR(heightAt(step.ms), step.shown * full, 2.0) << step.ms << " ms";
  auto* fold = stack.layout()->itemAt(0)->widget();
  auto* row = fold->findChild<LibraryStatusRow*>();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->geometry(), QRect(0, 0, fold->width(), full)) << "the row is cut at its bottom, not squeezed";
}

// The library's "Your microphone dropped out…" banner was seen with its
// first and last lines cut: a wrapped status in the sidebar's width keeps
// every line, in the stack as the library builds it.
TEST(LibraryStatusStackView, AWrappedBannerKeepsEveryLine) {
  const QString text = QStringLiteral(
      "Your microphone dropped out. Everyone else is still being recorded, and yours resumes as soon as it's back.");
  BrevioModel model;
  model.setBanner(BrevioModel::Banner{text, BrevioModel::Banner::Kind::Problem, std::nullopt, nullptr});
  for (const int width : {240, 284, 320}) {
    SCOPED_TRACE(width);
    // As in the sidebar: the stack above a list that takes the rest.
    QWidget sidebar;
    auto* column = new QVBoxLayout(&sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    auto* stackPointer = new LibraryStatusStack(&sidebar);
    LibraryStatusStack& stack = *stackPointer;
    stack.setRows(libraryStatusRows(model, {}));
    column->addWidget(&stack);
    column->addWidget(new QWidget(&sidebar), 1);
    sidebar.resize(width, 700);
    sidebar.show();
    QApplication::processEvents();
    QLabel* status = nullptr;
    for (QLabel* label : stack.findChildren<QLabel*>())
      if (label->text() == text) status = label;
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->isVisible());
    EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "lines cut at " << width;
    EXPECT_GE(status->height(), 3 * status->fontMetrics().lineSpacing()) << "the text wraps onto three lines or more";
    const QRect inRow = QRect(status->mapTo(&stack, QPoint(0, 0)), status->size());
    EXPECT_TRUE(stack.rect().contains(inRow)) << "the text runs out of the stack";
    if (width == 284) test::saveScreenshot(&stack, QStringLiteral("library-status-banner-wrapped"));
  }
}

TEST(LibrarySuperellipse, ExponentTwoIsACircularCorner) {
  const QRectF frame(0, 0, 200, 100);
  const QPainterPath path = SuperellipseRectangle{18, 2, 0}.path(frame);
  const QPolygonF polygon = path.toFillPolygon();
  // Every point of the top-left corner lies on the circle of radius 18
  // around (18, 18).
  for (const QPointF& point : superellipseCorner(18, 2))
    EXPECT_NEAR(std::hypot(18 - point.x(), 18 - point.y()), 18, 1e-9);
  EXPECT_EQ(path.boundingRect(), frame);
  EXPECT_GE(polygon.size(), 132);
  // Exponent 3.85 squares the corner: its midpoint lies nearer the corner.
  const QPointF round = superellipseCorner(18, 2)[16];
  const QPointF square = superellipseCorner(18, 3.85)[16];
  EXPECT_LT(square.x(), round.x());
  EXPECT_EQ(superellipseCorner(18, 0.5), superellipseCorner(18, 1.01)) << "exponents below 1.01 count as 1.01";
}

TEST(LibrarySuperellipse, RadiusIsBoundByTheShorterSideAndVanishesIntoTheInset) {
  // A 40-point square with radius 100 becomes one whole superellipse.
  const QPainterPath whole = SuperellipseRectangle{100, 2, 0}.path(QRectF(0, 0, 40, 40));
  EXPECT_TRUE(whole.contains(QPointF(20, 20)));
  EXPECT_FALSE(whole.contains(QPointF(2, 2)));
  EXPECT_TRUE(whole.contains(QPointF(20, 0.5)));
  // A radius no larger than the inset leaves the plain inset rectangle.
  const QPainterPath plain = SuperellipseRectangle{3, 3.85, 3}.path(QRectF(0, 0, 40, 20));
  EXPECT_EQ(plain.boundingRect(), QRectF(3, 3, 34, 14));
  EXPECT_TRUE(plain.contains(QPointF(3.2, 3.2)));
  // Insetting twice adds up.
  const SuperellipseRectangle shape{18, 3.85, 0};
  EXPECT_EQ(shape.inset(2).inset(3).path(QRectF(0, 0, 120, 80)),
            (SuperellipseRectangle{18, 3.85, 5}.path(QRectF(0, 0, 120, 80))));
}

}  // namespace
}  // namespace brevio
