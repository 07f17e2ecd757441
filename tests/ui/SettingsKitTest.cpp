#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/SettingsPage.h"
#include "ui/ThinScrollBar.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

QLabel* label(const QString& text) { return new QLabel(text); }

// Rows hidden for now take their hairline with them: the shown rows keep one
// line between neighbours, none doubled, none above the first shown.
TEST(SettingsRows, HiddenRowsLeaveOneLineBetweenTheShownOnes) {
  struct Case {
    std::vector<bool> shown;
    int lines;
  };
  for (const Case& c : {Case{{true, false, false, true}, 1}, Case{{false, true, true}, 1},
                        Case{{true, true, false}, 1}, Case{{false, false, true}, 0}, Case{{true, true, true}, 2}}) {
    SettingsRows rows;
    QList<QLabel*> labels;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      labels << label(QString::number(i));
      rows.addRow(labels.last());
    }
    rows.resize(300, 300);
    rows.show();
    for (size_t i = 0; i < c.shown.size(); ++i) labels[qsizetype(i)]->setVisible(c.shown[i]);
    int shownLines = 0;
    for (SettingsHairline* line : rows.findChildren<SettingsHairline*>()) shownLines += line->isVisibleTo(&rows);
    EXPECT_EQ(shownLines, c.lines) << c.shown.size() << " rows, first shown " << c.shown.front();
  }
}

TEST(SettingsRows, HairlinesOnlyBetweenRows) {
  SettingsRows one;
  one.addRow(label(QStringLiteral("a")));
  EXPECT_EQ(one.hairlineCount(), 0);
  SettingsRows three;
  for (const char* text : {"a", "b", "c"}) three.addRow(label(QString::fromLatin1(text)));
  EXPECT_EQ(three.hairlineCount(), 2);
  three.resize(300, 200);
  three.show();
  for (SettingsHairline* line : three.findChildren<SettingsHairline*>()) {
    EXPECT_EQ(line->mapTo(&three, QPoint(0, 0)).x(), 12);
    EXPECT_EQ(line->width(), 300 - 24);
  }
}

TEST(SettingsSection, TitleIsOptional) {
  SettingsSection bare;
  EXPECT_EQ(bare.titleLabel(), nullptr);
  bare.resize(300, 100);
  bare.show();
  EXPECT_EQ(bare.card()->y(), 0);
  SettingsSection titled(QStringLiteral("Recording"));
  titled.addRow(label(QStringLiteral("row")));
  titled.resize(300, 100);
  titled.show();
  EXPECT_EQ(titled.titleLabel()->height(), 20);
  EXPECT_EQ(titled.card()->y(), 26);
}

TEST(SettingCaption, TonesAndSchemes) {
  QWidget window;
  Theme::setAppearanceName(&window, QStringLiteral("dark"));
  SettingCaption warning(QStringLiteral("Careful"), SettingCaption::Tone::warning, false, &window);
  EXPECT_EQ(warning.textColor(), QColor::fromRgbF(1.0f, 0.624f, 0.039f));
  Theme::setAppearanceName(&window, QStringLiteral("light"));
  EXPECT_EQ(warning.textColor(), QColor::fromRgbF(0.639f, 0.29f, 0.0f));
  SettingCaption info(QStringLiteral("Note"), SettingCaption::Tone::info, true, &window);
  EXPECT_EQ(info.textColor(), Theme::secondaryLabel(&window));
  EXPECT_TRUE(info.alignment() & Qt::AlignHCenter);
  EXPECT_EQ(info.textFormat(), Qt::PlainText);
}

TEST(SettingsPage, RemembersItsOffsetAndRestoresAPendingOneOnce) {
  ScopedVirtualClock clock;
  const QString title = QStringLiteral("General-") + QString::number(qintptr(&clock));
  auto makePage = [&] {
    auto page = std::make_unique<SettingsPage>(title, QStringLiteral("Intro"));
    for (int i = 0; i < 12; ++i) {
      auto* section = new SettingsSection(QStringLiteral("Section"));
      section->addRow(label(QStringLiteral("row")));
      section->addRow(label(QStringLiteral("row")));
      page->addSection(section);
    }
    page->resize(400, 300);
    return page;
  };
  {
    auto page = makePage();
    page->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_GT(page->verticalScrollBar()->maximum(), 120);
    page->verticalScrollBar()->setValue(120);
    EXPECT_DOUBLE_EQ(SettingsPage::rememberedOffsets().value(title), 120);
  }

  SettingsPage::pendingOffsets().insert(title, 80);
  auto page = makePage();
  page->show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();  // lay out, as the event loop would
  EXPECT_FALSE(SettingsPage::pendingOffsets().contains(title));
  EXPECT_DOUBLE_EQ(page->offset(), 0);  // a new page starts at the top
  clock->advance(50ms);
  EXPECT_DOUBLE_EQ(page->offset(), 80);

  page->verticalScrollBar()->setValue(0);
  page->hide();
  page->show();
  clock->advance(100ms);
  EXPECT_DOUBLE_EQ(page->offset(), 0);  // used once only
}

// Every pane showed the stock scroll bar, arrow buttons and all, against the
// card's right edge, squaring its rounded corners. Now: a slim thumb clear of
// the corners that still scrolls when dragged.
TEST(SettingsPage, ScrollsWithASlimThumbClearOfTheCorners) {
  SettingsPage page(QStringLiteral("Slim"), std::nullopt);
  for (int i = 0; i < 12; ++i) {
    auto* section = new SettingsSection(QStringLiteral("Section"));
    section->addRow(label(QStringLiteral("row")));
    section->addRow(label(QStringLiteral("row")));
    page.addSection(section);
  }
  page.resize(400, 300);
  page.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* bar = qobject_cast<ThinScrollBar*>(page.verticalScrollBar());
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_LE(bar->width(), ThinScrollBar::kWidth);
  const QRect top = bar->thumbRect();
  EXPECT_GE(top.top(), ThinScrollBar::kEndInset);
  EXPECT_LT(top.height(), bar->height() - 2 * ThinScrollBar::kEndInset);

  // Dragging the thumb to the bottom scrolls to the end, still clear of the corner.
  QTest::mousePress(bar, Qt::LeftButton, {}, top.center());
  QTest::mouseMove(bar, QPoint(top.center().x(), bar->height()));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(top.center().x(), bar->height()));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_LE(bar->thumbRect().bottom(), bar->height() - ThinScrollBar::kEndInset);

  // Nothing of the stock bar is drawn: outside the thumb the bar stays clear.
  QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  bar->render(&image, {}, {}, QWidget::DrawChildren);
  EXPECT_EQ(qAlpha(image.pixel(bar->width() / 2, 2)), 0);
  EXPECT_EQ(qAlpha(image.pixel(bar->width() / 2, bar->height() - 3)), 0);
  EXPECT_GT(qAlpha(image.pixel(bar->thumbRect().center())), 0);
}

TEST(SettingsPage, FilledHeightNeverGoesBelowZero) {
  SettingsPage page(QStringLiteral("Filled"), std::nullopt, true);
  page.resize(400, 40);
  page.show();
  EXPECT_EQ(page.sectionsMinimumHeight(), 0);
  page.resize(400, 300);
  QApplication::processEvents();
  EXPECT_EQ(page.sectionsMinimumHeight(), page.viewport()->height() - 52);
}

TEST(SettingsControlRow, ColumnsAndProgress) {
  SettingsControlRow bare(SettingsControlRow::Options{}, new QLabel(QStringLiteral("x")));
  EXPECT_EQ(bare.textColumn(), nullptr);
  EXPECT_EQ(bare.controlColumn()->width(), 170);

  SettingsControlRow::Options onlyProgress;
  onlyProgress.progress = 0.5;
  SettingsControlRow hiddenBar(onlyProgress, nullptr);
  EXPECT_EQ(hiddenBar.progressBar(), nullptr);

  EXPECT_EQ(SettingsControlRow::progressValue(-0.3), 0);
  EXPECT_EQ(SettingsControlRow::progressValue(1.7), 1000);
  EXPECT_EQ(SettingsControlRow::progressValue(0.25), 250);

  SettingsControlRow::Options full;
  full.title = QStringLiteral("A rather long title that must wrap inside its own column and never push the control");
  full.description = QStringLiteral("Caption");
  SettingsControlRow row(full, new QLabel(QStringLiteral("ctl")));
  row.resize(640, row.sizeHint().height());
  row.show();
  EXPECT_LE(row.textColumn()->width(), 326);
  EXPECT_EQ(row.controlColumn()->geometry().right(), 639);
  EXPECT_GE(row.controlColumn()->x() - row.textColumn()->geometry().right() - 1, 44);
  EXPECT_GE(row.height(), 60);
  EXPECT_EQ(row.caption()->tone(), SettingCaption::Tone::info);
}

TEST(SettingsToggleRow, SwitchFollowsAndReports) {
  auto* beside = new QLabel(QStringLiteral("New"));
  SettingsToggleRow row(QStringLiteral("Launch at login"), QStringLiteral("Starts with your desktop."),
                        SettingCaption::Tone::info, false, false, beside);
  row.resize(600, 80);
  row.show();
  EXPECT_FALSE(row.toggle()->isEnabled());
  EXPECT_EQ(row.toggle()->accessibleName().toStdString(), "Launch at login");
  EXPECT_EQ(row.toggle()->x() - beside->geometry().right() - 1, 8);
  bool reported = false;
  QObject::connect(&row, &SettingsToggleRow::toggled, [&](bool on) { reported = on; });
  row.toggle()->setEnabled(true);
  test::click(row.toggle());
  EXPECT_TRUE(row.isOn());
  EXPECT_TRUE(reported);
}

TEST(SettingsPickerRow, FillsTheColumnWithAnInfoCaption) {
  auto* menu = new SettingsMenuLabel(QStringLiteral("Follow the desktop"));
  SettingsPickerRow row(QStringLiteral("Appearance"), QStringLiteral("Light, dark or the desktop's."), menu);
  row.resize(640, 80);
  row.show();
  EXPECT_EQ(menu->width(), 170);
  EXPECT_EQ(row.caption()->tone(), SettingCaption::Tone::info);
  EXPECT_DOUBLE_EQ(menu->caretRect().right(), menu->width() - 6);
}

TEST(SettingsMenuLabel, CaretStaysAtTheTrailingEdge) {
  SettingsMenuLabel label(QStringLiteral("An extremely long value that cannot possibly fit in the column"));
  label.resize(170, 32);
  EXPECT_DOUBLE_EQ(label.caretRect().right(), 164);
  EXPECT_GE(label.sizeHint().height(), 32);
}

TEST(SettingsListRow, TrailingColumnGrowsRatherThanTruncates) {
  auto* status = new SettingsRowStatus(QStringLiteral("Connected over the local network since this morning"));
  SettingsListRow row(std::nullopt, QStringLiteral("Phone"), QStringLiteral("Paired"), status, nullptr);
  row.resize(700, 80);
  row.show();
  EXPECT_EQ(row.glyph(), nullptr);
  EXPECT_GE(row.trailingColumn()->width(), 170);
  EXPECT_GE(status->width(), status->sizeHint().width());
  EXPECT_TRUE(row.subtitleLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(SettingsTile, HeightSelectionAndDisabled) {
  int runs = 0;
  SettingsTile tile(QStringLiteral("Notch"), QStringLiteral("The panel hangs from the top of the screen."), true);
  QObject::connect(&tile, &QAbstractButton::clicked, [&] { ++runs; });
  EXPECT_EQ(tile.heightForWidth(240), 112);
  EXPECT_DOUBLE_EQ(tile.ringWidth(), 5);
  tile.setSelected(false);
  EXPECT_DOUBLE_EQ(tile.ringWidth(), 1);
  tile.resize(240, 112);
  tile.show();
  test::click(&tile);
  EXPECT_EQ(runs, 1);
  tile.setEnabled(false);
  test::click(&tile);
  EXPECT_EQ(runs, 1);
  EXPECT_DOUBLE_EQ(tile.drawnOpacity(), 0.45);
}

TEST(BrevioField, EdgeFollowsHoverAndFocusWithFocusWinning) {
  ScopedVirtualClock clock;
  BrevioField field(BrevioField::FocusSource::caller, 32.0);
  Theme::setAppearanceName(&field, QStringLiteral("light"));
  field.resize(200, 32);
  field.show();
  EXPECT_EQ(field.height(), 32);
  EXPECT_EQ(field.edgeColor(), Theme::ink12().light);
  EXPECT_DOUBLE_EQ(field.edgeWidth(), 0.5);
  EXPECT_EQ(field.fillColor(), Theme::ink07().light);

  test::hoverAt(&field, QPointF(10, 10));
  clock->advance(80ms);
  EXPECT_NE(field.edgeColor(), Theme::ink18().light);  // still easing
  clock->advance(100ms);
  EXPECT_EQ(field.edgeColor(), Theme::ink18().light);

  field.setFocused(true);
  clock->advance(200ms);
  EXPECT_EQ(field.edgeColor(), Theme::ink25().light);
  EXPECT_DOUBLE_EQ(field.edgeWidth(), 1.0);
  EXPECT_EQ(field.fillColor(), Theme::ink08().light);
  test::leave(&field);
  clock->advance(200ms);
  EXPECT_EQ(field.edgeColor(), Theme::ink25().light);

  // The text sits 8 pt inside the box.
  EXPECT_EQ(field.lineEdit()->x(), 8);
  EXPECT_EQ(field.lineEdit()->geometry().right(), 200 - 8 - 1);
}

TEST(BrevioField, OwnFocusFollowsTheKeyboard) {
  ScopedVirtualClock clock;
  QWidget window;
  auto* field = new BrevioField(BrevioField::FocusSource::own, std::nullopt, &window);
  auto* other = new QLineEdit(&window);
  other->move(0, 60);
  window.show();
  window.activateWindow();
  field->lineEdit()->setFocus();
  QApplication::processEvents();
  if (!field->lineEdit()->hasFocus()) GTEST_SKIP() << "The offscreen platform gave no keyboard focus.";
  EXPECT_TRUE(field->isFocused());
  other->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(field->isFocused());
}

TEST(SettingsButtons, PrimaryAndSecondary) {
  int runs = 0;
  SettingsPrimaryButton primary(QStringLiteral("Save"), false, [&] { ++runs; });
  SettingsSecondaryButton secondary(QStringLiteral("Cancel"), true, true, [&] { ++runs; });
  EXPECT_EQ(primary.sizeHint().height(), 32);
  EXPECT_EQ(primary.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(secondary.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  primary.resize(primary.sizeHint());
  primary.show();
  test::click(&primary);
  EXPECT_EQ(runs, 0);
  EXPECT_DOUBLE_EQ(primary.drawnOpacity(), 0.4);
  const auto& plate = std::get<PlateButtonStyle>(primary.buttonStyle());
  EXPECT_DOUBLE_EQ(plate.scale, 1.02);
  EXPECT_FALSE(plate.stroke.has_value());
}

TEST(SettingsLocationRow, ElidesThePathAndLabelsTheMenu) {
  const QString path = QStringLiteral("/home/someone/") + QString(40, QLatin1Char('x')) + QStringLiteral("/Notes");
  SettingsLocationRow row(QStringLiteral("Notes folder"), path, QStringLiteral("Where notes live."),
                          QStringLiteral("Choose…"), {}, new QMenu);
  row.resize(520, 90);
  row.show();
  EXPECT_EQ(row.ellipsisMenu()->accessibleName().toStdString(), "More options for Notes folder");
  EXPECT_EQ(row.controlColumn()->width(), 170);
  EXPECT_EQ(row.controlColumn()->geometry().right(), 519);
  const QString shown = row.pathLabel()->shownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/home")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("Notes")));
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST(SettingsTextAreaRow, EditorIsAtLeast96Tall) {
  auto* editor = new QPlainTextEdit;
  SettingsTextAreaRow row(QStringLiteral("Prompt"), editor, QStringLiteral("Sent with every note."));
  row.resize(400, 10);
  row.show();
  EXPECT_GE(editor->height(), 96);
  EXPECT_EQ(row.caption()->tone(), SettingCaption::Tone::info);
}

}  // namespace
}  // namespace brevio
