#pragma once

#include "library/sidebar/NoteBadge.h"
#include "ui/IconVector.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QStringList>

#include <array>
#include <optional>

class QPainter;
class QWidget;

namespace brevio {

// The label of one note in the library's list: the title with its badges
// and the date, the summary in up to two lines, and the first three tags
// with a count of the rest. Drawn by the list, which owns hover and clicks.
struct LibraryRowLabel {
  QString title;
  std::optional<QDateTime> date;
  QString summary;
  QStringList tags;
  std::optional<AppIcon> dateIcon;
  QList<NoteBadge> badges;  // after the title ("Recovered", "Example")

  static constexpr double kInset = 10;
  static constexpr double kSpacing = 4;

  // Its height at a width (the summary wraps to at most two lines).
  double heightFor(double width) const;
  // Its height when the summary takes `lines` lines (see summaryLines).
  double heightWithSummaryLines(int lines) const;
  void paint(QPainter& painter, const QRectF& rect, const QWidget* look) const;
  // Where each badge is drawn when the label fills `rect`.
  QList<QRectF> badgeRects(const QRectF& rect) const;
  // How many summary lines it shows at a width: 0, 1 or 2.
  int summaryLines(double width) const;
  // The same for a summary text (already simplified) measured with `metrics` of
  // summaryFont(), for callers that measure many rows with one metrics; with
  // `latin` (latinAdvances of those metrics) most summaries are not shaped.
  static int summaryLines(const QString& text, double width, const QFontMetricsF& metrics,
                          const std::array<double, 256>* latin = nullptr);
  // Each Latin-1 character's own advance in the metrics' font.
  static std::array<double, 256> latinAdvances(const QFontMetricsF& metrics);
  static QFont summaryFont();
};

// "Dec 15": the abbreviated month and the day, in the locale's order and
// words ("15 Dec", "15. Dez.", "12月15日"). The app's locale is the system's.
QString libraryRowDateText(const QDateTime& date, const QLocale& locale = QLocale());
// The same day with the time of day, both in the locale's order ("Dec 17,
// 8:56 PM", "17 Dec, 20:56"): the note's date under its title.
QString meetingDateTimeText(const QDateTime& date, const QLocale& locale = QLocale());
// "+2" for five tags: the tags beyond the three chips, empty for three or fewer.
QString extraTagCountText(qsizetype tags);

// The heading of a date group.
struct LibraryGroupLabel {
  QString title;

  static constexpr double kHeight = 18 + 6 + 14;
  void paint(QPainter& painter, const QRectF& rect, const QWidget* look) const;
};

}  // namespace brevio
