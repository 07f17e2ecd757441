// The note row and group labels of the library list.

#include "library/LibraryFixture.h"
#include "library/detail/MeetingDetailView.h"
#include "library/sidebar/LibraryNoteList.h"
#include "library/sidebar/LibraryRowLabel.h"
#include "library/window/LibraryState.h"
#include "platform/core/Clock.h"
#include "ui/InstantTip.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(LibraryRowLabelText, DatesReadMonthAndDayInTheLocalesOrder) {
  const QDateTime date(QDate(2026, 12, 15), QTime(10, 0));
  EXPECT_EQ(libraryRowDateText(date, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("Dec 15"));
  EXPECT_EQ(libraryRowDateText(date, QLocale(QLocale::English, QLocale::UnitedKingdom)), QStringLiteral("15 Dec"));
  struct Case {
    qsizetype tags;
    const char* more;
  };
  for (const Case& c : QList<Case>{{0, ""}, {3, ""}, {4, "+1"}, {5, "+2"}})
    EXPECT_EQ(extraTagCountText(c.tags), QString::fromUtf8(c.more)) << c.tags;
}

// The note's header read "Dec 17, 8:56 PM", a fixed US order, while its row
// said "17 Dec": both follow the locale.
TEST(LibraryRowLabelText, TheNotesDateAndTimeFollowTheLocaleLikeItsRow) {
  const QDateTime date(QDate(2026, 12, 17), QTime(20, 56));
  const QString american = meetingDateTimeText(date, QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(american.startsWith(QStringLiteral("Dec 17, 8:56")) && american.endsWith(QStringLiteral("PM")))
      << american.toStdString();
  EXPECT_EQ(meetingDateTimeText(date, QLocale(QLocale::English, QLocale::UnitedKingdom)), QStringLiteral("17 Dec, 20:56"));
}

struct LocaleCase {
  const char* locale;
  const char* row;        // the row's month and day
  bool twelveHour;        // the time of day with AM/PM
  const char* heading;    // the heading of an older month
};

// Year-first locales read "Dec 17" in the US order, as only a short date
// starting with the day counted as day first.
const QList<LocaleCase> kLocaleCases = {
    {"en_US", "Dec 17", true, "December 2026"},    {"en_GB", "17 Dec", false, "December 2026"},
    {"de_DE", "17. Dez.", false, "Dezember 2026"}, {"ja_JP", "12\u670817\u65e5", false, "2026\u5e7412\u6708"},
    {"sv_SE", "17 dec.", false, "december 2026"},  {"hu_HU", "dec. 17.", false, "2026. december"},
};

TEST(LibraryRowLabelText, RowNoteDateAndMonthHeadingFollowEachLocale) {
  const QDateTime date(QDate(2026, 12, 17), QTime(20, 56));
  const QDateTime now(QDate(2027, 3, 1), QTime(9, 0));
  for (const LocaleCase& c : kLocaleCases) {
    const QLocale locale(QString::fromLatin1(c.locale));
    const test::DefaultLocale shown(locale);
    const QString row = QString::fromUtf8(c.row);
    EXPECT_EQ(libraryRowDateText(date).toStdString(), c.row) << c.locale;
    const QString noteDate = meetingDateTimeText(date);
    if (c.twelveHour) {
      EXPECT_TRUE(noteDate.startsWith(row + QStringLiteral(", 8:56")) && noteDate.endsWith(locale.pmText()))
          << c.locale << ": " << noteDate.toStdString();
    } else {
      EXPECT_EQ(noteDate.toStdString(), (row + QStringLiteral(", 20:56")).toStdString()) << c.locale;
    }
    const QList<NoteGroup> groups = libraryNoteGroups({test::memoryNote(QStringLiteral("a"), QStringLiteral("Sync"), date, {})},
                                                      QString(), std::nullopt, now);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().title.toStdString(), c.heading) << c.locale;
  }
}

// The note's header under its title, a note without a summary: the header
// once read "Dec 17, 8:56 PM" whatever the locale.
TEST(LibraryRowLabelText, TheNoteHeaderShowsItsDateInEachLocale) {
  const test::LibraryVault vault;
  const QDateTime date(QDate(2026, 12, 17), QTime(20, 56));
  const MeetingNote note = test::memoryNote(QStringLiteral("a"), QStringLiteral("Sync"), date);
  for (const LocaleCase& c : kLocaleCases) {
    const QLocale locale(QString::fromLatin1(c.locale));
    const test::DefaultLocale shown(locale);
    MeetingDetailView view(note, 0);
    const QString expected = QString::fromUtf8(c.row) + QStringLiteral(", ") +
                             (c.twelveHour ? QStringLiteral("8:56") : QStringLiteral("20:56"));
    QStringList shownTexts;
    qsizetype matches = 0;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
      shownTexts << label->text();
      const bool clock = c.twelveHour ? label->text().endsWith(locale.pmText()) : label->text() == expected;
      if (label->text().startsWith(expected) && clock) ++matches;
    }
    EXPECT_EQ(matches, 1) << c.locale << " shows: " << shownTexts.join(QStringLiteral(" | ")).toStdString();
  }
}

// Counting lines from each character's advance must agree with shaping the
// whole summary, from far below the line's width to far above, across the
// edge, and for text it does not count (other scripts, a soft hyphen).
TEST(LibraryRowLabelLayout, SummaryLinesFromCharacterAdvancesAgreeWithShaping) {
  const QFontMetricsF metrics(LibraryRowLabel::summaryFont());
  const std::array<double, 256> latin = LibraryRowLabel::latinAdvances(metrics);
  const QStringList texts = {QStringLiteral("Weekly sync number 1234"), QStringLiteral("AV Wa Te To Yo LT"),
                             QStringLiteral("Café résumé naïve façade über"), QStringLiteral("会议纪要 预算和路线图"),
                             QStringLiteral("hy\u00ADphen\u00ADated words")};
  int shapedWidths = 0;
  for (const QString& text : texts) {
    for (int repeat = 1; repeat <= 6; ++repeat) {
      const QString summary = QStringList(QList<QString>(repeat, text)).join(u' ');
      const double shaped = metrics.horizontalAdvance(summary);
      for (double width = 40; width <= 600; width += 3) {
        shapedWidths += std::abs(shaped - (width - 2 * LibraryRowLabel::kInset)) < 3 ? 1 : 0;
        EXPECT_EQ(LibraryRowLabel::summaryLines(summary, width, metrics, &latin),
                  LibraryRowLabel::summaryLines(summary, width, metrics))
            << summary.toStdString() << " at " << width;
      }
    }
  }
  EXPECT_GT(shapedWidths, 0) << "some widths fall right at a summary's edge";
}

TEST(LibraryRowLabelLayout, EmptyPartsLeaveNoLinesAndLongSummariesStopAtTwo) {
  LibraryRowLabel bare{QStringLiteral("Standup"), std::nullopt, QString(), {}, std::nullopt, {}};
  LibraryRowLabel tagged = bare;
  tagged.tags = {QStringLiteral("Design")};
  LibraryRowLabel summarised = bare;
  summarised.summary = QStringLiteral("Short.");
  LibraryRowLabel wordy = bare;
  wordy.summary = QString(QStringLiteral("A long summary that runs on and on. ")).repeated(8);
  const double width = 284;
  EXPECT_EQ(bare.summaryLines(width), 0);
  EXPECT_EQ(summarised.summaryLines(width), 1);
  EXPECT_EQ(wordy.summaryLines(width), 2);
  EXPECT_GT(tagged.heightFor(width), bare.heightFor(width)) << "tags follow the title directly";
  EXPECT_LT(tagged.heightFor(width), summarised.heightFor(width) + (tagged.heightFor(width) - bare.heightFor(width)));
  EXPECT_GT(wordy.heightFor(width), summarised.heightFor(width));
  LibraryRowLabel longer = wordy;
  longer.summary += longer.summary;
  EXPECT_EQ(longer.heightFor(width), wordy.heightFor(width)) << "two lines at most";
}

// Paints a group title and note labels one under another, as the list does.
class LabelSheet : public QWidget {
 public:
  LabelSheet(QList<LibraryRowLabel> labels, int width) : m_labels(std::move(labels)) {
    int height = int(LibraryGroupLabel::kHeight);
    for (const LibraryRowLabel& label : m_labels) height += int(label.heightFor(width));
    resize(width, height);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::isDark(this) ? QColor(28, 28, 32) : QColor(232, 232, 235));
    LibraryGroupLabel{QStringLiteral("This week")}.paint(painter, QRectF(0, 0, width(), LibraryGroupLabel::kHeight), this);
    double y = LibraryGroupLabel::kHeight;
    for (const LibraryRowLabel& label : m_labels) {
      const double h = label.heightFor(width());
      label.paint(painter, QRectF(0, y, width(), h), this);
      y += h;
    }
  }

 private:
  QList<LibraryRowLabel> m_labels;
};

// No date, a date with and without its glyph, a long title, three and five
// tags, a badge.
TEST(LibraryRowLabelLayout, Pictures) {
  const QDateTime date = QDateTime::currentDateTime().addDays(-3);
  const QList<LibraryRowLabel> labels = {
      {QStringLiteral("Standup with design"), date, QStringLiteral("Ship the icons on Friday; Ana reviews the copy."),
       {QStringLiteral("Design")}, std::nullopt, {}},
      {QStringLiteral("A very long meeting title that cannot fit on one line of the sidebar"), date, QString(),
       {QStringLiteral("Client"), QStringLiteral("Finance"), QStringLiteral("Q3")}, AppIcon::users, {}},
      {QStringLiteral("Budget review"), std::nullopt,
       QString(QStringLiteral("Travel costs are cut by a third and the offsite moves to spring. ")).repeated(3),
       {QStringLiteral("Finance"), QStringLiteral("Ops"), QStringLiteral("Planning"), QStringLiteral("Travel"),
        QStringLiteral("Spring")},
       std::nullopt, {}},
      {QStringLiteral("Unfinished call"), date, QString(), {}, std::nullopt, {NoteBadge::recovered()}},
      {QStringLiteral("Welcome to Tavlin"), std::nullopt, QString(), {}, std::nullopt,
       {NoteBadge{QStringLiteral("Example"), std::nullopt}}},
  };
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    LabelSheet sheet(labels, 284);
    Theme::setAppearanceName(&sheet, appearance);
    test::saveScreenshot(&sheet, QStringLiteral("library-row-labels-") + appearance);
  }
}

// The recovered badge explains itself after 0.7 s of hovering; the example
// badge has nothing to explain.
TEST(LibraryNoteBadges, TheRecoveredBadgeShowsItsTipAfterAPauseAndTheExampleBadgeNone) {
  ScopedVirtualClock clock;
  test::LibraryVault vault;
  LibraryState state(LibraryServices::system());
  MeetingNote recovered = test::memoryNote(QStringLiteral("/v/a.md"), QStringLiteral("Unfinished call"),
                                           QDateTime::currentDateTime());
  recovered.recovered = true;
  state.setNotes({recovered, test::memoryNote(QStringLiteral("/v/b.md"), QStringLiteral("Standup"),
                                              QDateTime::currentDateTime().addSecs(-60))});
  QWidget window;
  window.resize(320, 400);
  auto* list = new LibraryNoteList(state, &window);
  list->setGeometry(0, 0, 300, 400);
  InstantTipLayer* tips = InstantTipLayer::install(&window);
  window.show();
  list->rebuild();

  const QRect row = list->noteRect(recovered.id);
  ASSERT_TRUE(row.isValid());
  LibraryRowLabel label;
  label.title = recovered.title;
  label.date = recovered.date;
  label.badges = {NoteBadge::recovered()};
  const QRectF badge = label.badgeRects(QRectF(row).adjusted(8, 1, -8, -1)).constFirst();
  const auto found = list->badgeTipAt(badge.center());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, QStringLiteral("Rebuilt from the kept recording after Tavlin quit during this meeting"));
  EXPECT_FALSE(list->badgeTipAt(QPointF(row.left() + 20, row.center().y()))) << "the title has no tip";
  EXPECT_FALSE(list->badgeTipAt(QPointF(list->noteRect(QStringLiteral("/v/b.md")).center())));

  const auto moveTo = [&](const QPointF& point) {
    QMouseEvent move(QEvent::MouseMove, point, list->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
  };
  moveTo(badge.center());
  EXPECT_TRUE(list->badgeTipArea()->isVisible());
  clock->advance(std::chrono::milliseconds(650));
  EXPECT_FALSE(tips->shownText());
  clock->advance(std::chrono::milliseconds(100));
  EXPECT_EQ(tips->shownText(), found->second);
  // Leaving the badge withdraws the tip at once.
  moveTo(QPointF(row.left() + 20, row.center().y()));
  EXPECT_FALSE(list->badgeTipArea()->isVisible());
  EXPECT_FALSE(tips->shownText());
}

}  // namespace
}  // namespace brevio
