#include "ui/ButtonStyles.h"
#include "ui/EmptyState.h"
#include "ui/ErrorBanner.h"
#include "ui/HoverSurface.h"
#include "ui/RoundIconButton.h"
#include "ui/SlidingHoverList.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include "UiTestSupport.h"
#include "support/RenderedContrast.h"
#include "platform/core/Clock.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// Three rows of 30 points, 4 apart.
struct ListFixture {
  SlidingHoverList list{8};
  QList<QWidget*> rows;
  ListFixture() {
    auto* layout = new QVBoxLayout(&list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int i = 0; i < 3; ++i) {
      auto* row = new QWidget(&list);
      row->setFixedHeight(30);
      layout->addWidget(row);
      list.markRow(row, i);
      rows.append(row);
    }
    list.resize(200, 98);
    list.show();
  }
};

TEST(SlidingHoverList, AppearsInPlaceSlidesBetweenRowsAndFadesAfterLeaving) {
  ScopedVirtualClock clock;
  ListFixture f;
  test::hoverAt(f.rows.at(0), QPointF(10, 10));
  EXPECT_TRUE(f.list.isVisible());
  EXPECT_EQ(*f.list.highlightRect(), QRectF(f.rows.at(0)->geometry()));  // no slide into place
  EXPECT_EQ(f.list.highlightCursor(), QPointF(10, 10));
  EXPECT_LT(f.list.highlightOpacity(), 1);  // fading in
  clock->advance(100ms);
  EXPECT_EQ(f.list.highlightOpacity(), 1);

  // Leave one row and enter the next within the 60 ms wait: a slide, no fade.
  test::leave(f.rows.at(0));
  EXPECT_TRUE(f.list.isHiding());
  clock->advance(20ms);
  test::hoverAt(f.rows.at(1), QPointF(50, 5));
  EXPECT_FALSE(f.list.isHiding());
  EXPECT_EQ(f.list.highlightCursor(), QPointF(50, 5));  // the glow jumps
  clock->advance(60ms);
  const QRectF midway = *f.list.highlightRect();
  EXPECT_GT(midway.top(), f.rows.at(0)->geometry().top());
  EXPECT_LT(midway.top(), f.rows.at(1)->geometry().top());
  clock->advance(100ms);
  EXPECT_EQ(*f.list.highlightRect(), QRectF(f.rows.at(1)->geometry()));

  // Moving inside a row only moves the glow.
  test::hoverAt(f.rows.at(1), QPointF(80, 5));
  EXPECT_EQ(*f.list.highlightRect(), QRectF(f.rows.at(1)->geometry()));

  test::leave(f.rows.at(1));
  clock->advance(59ms);
  EXPECT_TRUE(f.list.isVisible());
  clock->advance(1ms);
  EXPECT_FALSE(f.list.isVisible());
  EXPECT_FALSE(f.list.shownID().isValid());
  clock->advance(200ms);
  EXPECT_EQ(f.list.highlightOpacity(), 0);
  EXPECT_EQ(*f.list.highlightRect(), QRectF(f.rows.at(1)->geometry()));  // the last row stays while it fades
}

TEST(SlidingHoverList, ReduceMotionJumpsAndSuppressedRowsSendTheHighlightAway) {
  ScopedVirtualClock clock;
  ListFixture f;
  UiEnvironment::setReduceMotion(&f.list, true);
  test::hoverAt(f.rows.at(0), QPointF(5, 5));
  clock->advance(100ms);
  test::leave(f.rows.at(0));
  test::hoverAt(f.rows.at(2), QPointF(5, 5));
  EXPECT_EQ(*f.list.highlightRect(), QRectF(f.rows.at(2)->geometry()));

  f.list.setRowSuppressed(f.rows.at(1), true);
  test::leave(f.rows.at(2));
  test::hoverAt(f.rows.at(1), QPointF(5, 5));
  EXPECT_FALSE(f.list.target());
  clock->advance(60ms);
  EXPECT_FALSE(f.list.isVisible());

  // A pending hide dies with the list's visibility.
  test::hoverAt(f.rows.at(0), QPointF(5, 5));
  test::leave(f.rows.at(0));
  EXPECT_TRUE(f.list.isHiding());
  f.list.hide();
  EXPECT_FALSE(f.list.isHiding());
}

TEST(HoverButtonEffect, TintsFollowTheRoleAndTheInvertedSheen) {
  QWidget owner;
  HoverButtonEffect effect(&owner);
  effect.setOptions({HoverRole::destructive, 1.05, false, false, false, false});
  EXPECT_NEAR(effect.sheenColor(Appearance::light).alphaF(), 0.06, 0.001);
  EXPECT_EQ(effect.sheenColor(Appearance::light).rgb(), Theme::systemRed().rgb());
  effect.setOptions({HoverRole::normal, 1.05, true, false, false, false});
  EXPECT_EQ(effect.sheenColor(Appearance::dark), QColor::fromRgbF(0, 0, 0, 0.15f));
  EXPECT_EQ(effect.sheenColor(Appearance::light), QColor::fromRgbF(1, 1, 1, 0.15f));
}

TEST(HoverButtonEffect, SuppressingWhileHoveredClosesTheGlyphGateUnlessHeld) {
  ScopedVirtualClock clock;
  QWidget owner;
  HoverButtonEffect effect(&owner);
  effect.setOptions({HoverRole::normal, 1.05, false, true, false, false});
  effect.pointerMoved(QPointF(3, 3));
  EXPECT_TRUE(effect.iconMotionOpen());
  effect.setOptions({HoverRole::normal, 1.05, false, true, false, true});
  EXPECT_FALSE(effect.iconMotionOpen());
  clock->advance(80ms);
  EXPECT_EQ(effect.amount(), 0);  // gone within the 0.08 s ease
  effect.setOptions({HoverRole::normal, 1.05, false, true, true, true});
  EXPECT_TRUE(effect.iconMotionOpen());
  effect.setOptions({HoverRole::normal, 1.05, false, true, false, false});
  EXPECT_TRUE(effect.isHovering());  // back without a pointer move
}

TEST(HoverSurface, LitStatesShowTheirLayers) {
  ScopedVirtualClock clock;
  QWidget owner;
  owner.resize(100, 30);
  HoverSurface surface(&owner, 8, true, false);
  EXPECT_TRUE(surface.isLit());
  EXPECT_FALSE(surface.isHovered());
  EXPECT_EQ(surface.litAmount(), 1);
  surface.setActive(false);
  clock->advance(120ms);
  EXPECT_EQ(surface.litAmount(), 0);
  test::hoverAt(&owner, QPointF(20, 10));
  EXPECT_EQ(surface.cursor(), QPointF(20, 10));
  clock->advance(120ms);
  EXPECT_EQ(surface.litAmount(), 1);
  test::leave(&owner);
  EXPECT_FALSE(surface.cursor());
}

TEST(EmptyState, ButtonsExistOnlyWithBothTitleAndAction) {
  int pressed = 0;
  auto action = [&pressed] { ++pressed; };
  struct Case {
    std::optional<QString> title;
    bool withAction;
    bool shown;
  };
  for (const Case& c : QList<Case>{{QStringLiteral("Start"), true, true},
                                   {QStringLiteral("Start"), false, false},
                                   {std::nullopt, true, false}}) {
    EmptyState::Content content;
    content.mark = EmptyState::Mark::glyph(AppIcon::calendar);
    content.headline = QStringLiteral("No meetings yet");
    content.actionTitle = c.title;
    if (c.withAction) content.action = action;
    content.secondaryTitle = c.title;
    if (c.withAction) content.secondaryAction = action;
    EmptyState state(content);
    EXPECT_EQ(state.primaryButton() != nullptr, c.shown);
    EXPECT_EQ(state.secondaryButton() != nullptr, c.shown);
    if (c.shown) {
      state.resize(400, 300);
      state.show();
      test::click(state.primaryButton());
      EXPECT_EQ(pressed, 1);
      pressed = 0;
    }
  }
}

TEST(EmptyState, StaysWithin320AndWrapsLongLines) {
  EmptyState::Content content;
  content.mark = EmptyState::Mark::none();
  content.headline = QStringLiteral("A headline long enough to wrap over more than one line inside the block");
  content.subline = QStringLiteral("And a subline that explains, at some length, what the user can do next here.");
  EmptyState wide(content);
  wide.resize(800, 400);
  wide.show();
  EXPECT_EQ(wide.markView(), nullptr);
  EXPECT_LE(wide.block()->width(), 320);
  EXPECT_GT(wide.headlineLabel()->height(), wide.headlineLabel()->fontMetrics().height());
  EmptyState narrow(content);
  narrow.resize(200, 400);
  narrow.show();
  EXPECT_LE(narrow.block()->width(), 200 - 36);
}

// A wrapped line keeps its room when a layout places the block among
// stretches: the height is asked at the block's own (capped) width.
TEST(EmptyState, WrappedSublineIsNeverClippedInsideALayout) {
  for (const int pageWidth : {900, 420, 260}) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->addStretch();
    EmptyState::Content content;
    content.mark = EmptyState::Mark::glyph(AppIcon::tag);
    content.headline = QStringLiteral("3 meetings selected");
    content.subline = QStringLiteral("Tag them in one step, or delete each note and its recording from your notes folder.");
    content.actionTitle = QStringLiteral("Delete 3 meetings");
    content.action = [] {};
    content.secondaryTitle = QStringLiteral("Clear selection");
    content.secondaryAction = [] {};
    auto* state = new EmptyState(content, &page);
    column->addWidget(state);
    column->addStretch();
    page.resize(pageWidth, 600);
    page.show();
    column->activate();
    QLabel* subline = state->sublineLabel();
    SCOPED_TRACE(pageWidth);
    EXPECT_GT(subline->heightForWidth(subline->width()), subline->fontMetrics().height());
    EXPECT_GE(subline->height(), subline->heightForWidth(subline->width()));
    EXPECT_GE(state->height(), state->block()->height());
    EXPECT_LE(state->block()->width(), 320);
    // Still centred across the page.
    EXPECT_NEAR(state->block()->geometry().center().x(), state->rect().center().x(), 1);
  }
}

TEST(ErrorBanner, ShowsReplacesAndDismissesAsItsCallerSays) {
  int acted = 0;
  int dismissed = 0;
  ErrorBanner banner({QStringLiteral("Screen recording is off."), QStringLiteral("Open Settings"),
                      [&acted] { ++acted; }, [&dismissed] { ++dismissed; }});
  banner.resize(500, banner.sizeHint().height());
  banner.show();
  ASSERT_NE(banner.actionButton(), nullptr);
  ASSERT_NE(banner.dismissButton(), nullptr);
  EXPECT_EQ(banner.dismissButton()->accessibleName(), QStringLiteral("Dismiss"));
  test::click(banner.actionButton());
  test::click(banner.dismissButton());
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(dismissed, 1);
  // The glyphs never move: no hover motion on either button.
  EXPECT_FALSE(banner.dismissButton()->options().motionOnHover);

  // A label without an action (or no dismiss) shows no button for it.
  banner.setContent({QStringLiteral("Only the microphone is being recorded."), QStringLiteral("Fix"), {}, {}});
  EXPECT_EQ(banner.actionButton(), nullptr);
  EXPECT_EQ(banner.dismissButton(), nullptr);
  EXPECT_EQ(banner.messageLabel()->text(), QStringLiteral("Only the microphone is being recorded."));

  // A long message wraps and the banner grows.
  const int oneLine = banner.heightForWidth(500) > 0 ? banner.heightForWidth(500) : banner.sizeHint().height();
  banner.setContent({QString(QStringLiteral("The note could not be written. ")).repeated(8), std::nullopt, {}, {}});
  const int wrapped = banner.heightForWidth(500) > 0 ? banner.heightForWidth(500) : banner.sizeHint().height();
  EXPECT_GT(wrapped, oneLine);
}

// The message kept under 2:1 on light glass: in both appearances it reads at
// 4.5:1 against the strip as drawn over the panel's glass.
TEST(ErrorBanner, TheMessageStaysReadableOnThePanelsGlass) {
  struct Case {
    const char* appearance;
    QColor glass;
  };
  // Light: the card's glass over the dark stand-in picture (as measured on
  // the screen), its solid fill, the pill's, white; dark: the same, and
  // the notch's black.
  const QList<Case> cases = {
      {"light", QColor(164, 165, 170)}, {"light", QColor(236, 236, 240)}, {"light", QColor(248, 248, 250)},
      {"light", Qt::white},             {"dark", QColor(38, 38, 42)},     {"dark", QColor(30, 30, 34)},
      {"dark", QColor(18, 18, 20)},
  };
  for (const Case& c : cases) {
    QWidget host;
    Theme::setAppearanceName(&host, QString::fromLatin1(c.appearance));
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, c.glass);
    host.setPalette(palette);
    auto* banner = new ErrorBanner({QStringLiteral("Parakeet isn't installed."), std::nullopt, {}, {}}, &host);
    host.resize(500, banner->sizeHint().height());
    banner->resize(host.size());
    const QImage image = host.grab().toImage();
    // An empty spot of the strip, past the words.
    const QPointF spot(banner->stripRect().right() - 6, banner->stripRect().center().y());
    const QColor strip = image.pixelColor((spot * image.devicePixelRatio()).toPoint());
    const QColor words = banner->messageLabel()->palette().color(QPalette::WindowText);
    EXPECT_GE(test::contrastOver(words, strip), 4.5)
        << c.appearance << " on " << c.glass.name().toStdString() << ": " << words.name().toStdString() << " on "
        << strip.name().toStdString();
  }
}

}  // namespace
}  // namespace brevio
