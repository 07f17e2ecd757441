#include "library/sidebar/LibraryRowLabel.h"

#include "library/sidebar/LibraryTexts.h"
#include "library/sidebar/LocaleDatePattern.h"

#include "library/tags/TagChip.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace brevio {
namespace {

QFont titleFont() { return Theme::systemFont(13, QFont::Medium); }
QFont smallFont() { return Theme::systemFont(11); }
constexpr double kSummaryLeading = 2;
constexpr double kTagsInset = 3;
constexpr int kChipCount = 3;

double titleLineHeight() { return std::ceil(QFontMetricsF(titleFont()).height()); }
double summaryLineHeight() { return std::ceil(QFontMetricsF(smallFont()).height()) + kSummaryLeading; }
double tagsHeight() { return kTagsInset + TagChip::chipSize(QStringLiteral("Ag"), {}).height(); }

// The summary broken into at most two lines at a width, the second cut with
// an ellipsis when the text goes on.
QStringList summaryLinesAt(const QString& summary, double width) {
  QStringList lines;
  if (summary.isEmpty() || width <= 0) return lines;
  QTextLayout layout(summary, smallFont());
  layout.beginLayout();
  for (int i = 0; i < 2; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const QString text = summary.mid(line.textStart(), line.textLength());
    if (i == 1 && line.textStart() + line.textLength() < summary.size())
      lines << QFontMetricsF(smallFont()).elidedText(summary.mid(line.textStart()), Qt::ElideRight, width);
    else
      lines << text.trimmed();
  }
  layout.endLayout();
  return lines;
}

}  // namespace

QString libraryRowDateText(const QDateTime& date, const QLocale& locale) {
  return locale.toString(date.toLocalTime().date(), monthDayPattern(locale));
}

QString meetingDateTimeText(const QDateTime& date, const QLocale& locale) {
  return libraryRowDateText(date, locale) + QStringLiteral(", ") + shortTimeText(date.toLocalTime().time(), locale);
}

QString extraTagCountText(qsizetype tags) {
  return tags > kChipCount ? u'+' + QString::number(tags - kChipCount) : QString();
}

int LibraryRowLabel::summaryLines(double width) const {
  return summaryLines(summary, width, QFontMetricsF(smallFont()));
}

namespace {

// Shaping is what measuring thousands of summaries costs. For Latin-1 text
// the sum of the characters' own advances differs from the shaped width only
// by kerning, a few percent, so only a summary near the line's width is shaped.
std::optional<int> plainlyTakes(const QString& text, double room, const std::array<double, 256>& latin) {
  double sum = 0;
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    // Controls and the soft hyphen take no room once shaped.
    if (code > 0xFF || code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD) return std::nullopt;
    sum += latin[code];
  }
  if (sum <= room * 0.85) return 1;
  if (sum >= room * 1.15) return 2;
  return std::nullopt;
}

}  // namespace

int LibraryRowLabel::summaryLines(const QString& text, double width, const QFontMetricsF& metrics,
                                  const std::array<double, 256>* latin) {
  if (text.isEmpty()) return 0;
  const double room = width - 2 * kInset;
  if (latin) {
    if (const std::optional<int> lines = plainlyTakes(text, room, *latin)) return *lines;
  }
  return metrics.horizontalAdvance(text) <= room ? 1 : 2;
}

std::array<double, 256> LibraryRowLabel::latinAdvances(const QFontMetricsF& metrics) {
  std::array<double, 256> advances{};
  for (int code = 0x20; code <= 0xFF; ++code) advances[size_t(code)] = metrics.horizontalAdvance(QChar(code));
  return advances;
}

QFont LibraryRowLabel::summaryFont() { return smallFont(); }

double LibraryRowLabel::heightFor(double width) const { return heightWithSummaryLines(summaryLines(width)); }

double LibraryRowLabel::heightWithSummaryLines(int lines) const {
  double height = kInset + titleLineHeight();
  if (lines > 0) height += kSpacing + lines * summaryLineHeight();
  if (!tags.isEmpty()) height += kSpacing + tagsHeight();
  return std::ceil(height + kInset);
}

namespace {

// The first line: the date (with its glyph) at the end, then the title and
// badges in what is left, a 6-point gap kept between them.
struct FirstLine {
  QString dateText;
  QRectF dateRect;
  std::optional<QRectF> dateIconRect;
  QString shownTitle;
  QRectF titleRect;
  QList<QRectF> badgeRects;
};

FirstLine layOutFirstLine(const LibraryRowLabel& label, const QRectF& inner) {
  FirstLine line;
  const double lineHeight = titleLineHeight();
  double right = inner.right();
  if (label.date) {
    line.dateText = libraryRowDateText(*label.date);
    const double dateWidth = QFontMetricsF(smallFont()).horizontalAdvance(line.dateText);
    line.dateRect = QRectF(right - dateWidth, inner.top(), dateWidth + 1, lineHeight);
    right -= dateWidth;
    if (label.dateIcon) {
      right -= 4 + 12;
      line.dateIconRect = QRectF(right, inner.top() + (lineHeight - 12) / 2, 12, 12);
    }
    right -= 6;
  }
  double badgesWidth = 0;
  for (const NoteBadge& badge : label.badges) badgesWidth += 6 + badge.size().width();
  const QFontMetricsF titleMetrics(titleFont());
  line.shownTitle =
      titleMetrics.elidedText(label.title, Qt::ElideRight, std::max(0.0, right - inner.left() - badgesWidth));
  line.titleRect = QRectF(inner.left(), inner.top(), right - inner.left(), lineHeight);
  double x = inner.left() + titleMetrics.horizontalAdvance(line.shownTitle);
  for (const NoteBadge& badge : label.badges) {
    const QSizeF size = badge.size();
    line.badgeRects.append(QRectF(x + 6, inner.top() + (lineHeight - size.height()) / 2, size.width(), size.height()));
    x += 6 + size.width();
  }
  return line;
}

}  // namespace

QList<QRectF> LibraryRowLabel::badgeRects(const QRectF& rect) const {
  return layOutFirstLine(*this, rect.adjusted(kInset, kInset, -kInset, -kInset)).badgeRects;
}

void LibraryRowLabel::paint(QPainter& painter, const QRectF& rect, const QWidget* look) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = rect.adjusted(kInset, kInset, -kInset, -kInset);
  const double lineHeight = titleLineHeight();
  const FirstLine first = layOutFirstLine(*this, inner);
  if (date) {
    painter.setFont(smallFont());
    // The date is secondary text, held to 4.5:1 like the summary; the
    // tertiary grey reached only 3.3:1 on the sidebar.
    painter.setPen(Theme::secondaryLabel(look));
    painter.drawText(first.dateRect, Qt::AlignRight | Qt::AlignVCenter, first.dateText);
    if (first.dateIconRect) paintIcon(painter, *first.dateIconRect, *dateIcon, Theme::primaryLabel(look, 0.35));
  }
  painter.setFont(titleFont());
  painter.setPen(Theme::primaryLabel(look));
  painter.drawText(first.titleRect, Qt::AlignLeft | Qt::AlignVCenter, first.shownTitle);
  for (qsizetype i = 0; i < badges.size(); ++i) badges[i].paint(painter, first.badgeRects[i], look);

  double y = inner.top() + lineHeight;
  const QStringList lines = summaryLinesAt(summary, inner.width());
  if (!lines.isEmpty()) {
    y += kSpacing;
    painter.setFont(smallFont());
    painter.setPen(Theme::secondaryLabel(look));
    for (const QString& line : lines) {
      painter.drawText(QRectF(inner.left(), y, inner.width(), summaryLineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                       line);
      y += summaryLineHeight();
    }
  }
  if (!tags.isEmpty()) {
    y += kSpacing + kTagsInset;
    double chipX = inner.left();
    for (qsizetype i = 0; i < tags.size() && i < kChipCount; ++i) {
      const QSize size = TagChip::chipSize(tags[i], {});
      const double width = std::min<double>(size.width(), inner.right() - chipX);
      if (width <= 16) break;
      TagChip::paint(painter, QRectF(chipX, y, width, size.height()), tags[i], {}, false, look);
      chipX += width + 4;
    }
    const QString more = extraTagCountText(tags.size());
    if (!more.isEmpty()) {
      painter.setFont(smallFont());
      painter.setPen(Theme::tertiaryLabel(look));
      painter.drawText(QRectF(chipX, y, inner.right() - chipX, TagChip::chipSize(QStringLiteral("Ag"), {}).height()),
                       Qt::AlignLeft | Qt::AlignVCenter, more);
    }
  }
  painter.restore();
}

void LibraryGroupLabel::paint(QPainter& painter, const QRectF& rect, const QWidget* look) const {
  painter.save();
  painter.setFont(Theme::systemFont(11, QFont::DemiBold));
  painter.setPen(Theme::secondaryLabel(look));
  painter.drawText(rect.adjusted(10, 18, -10, -6), Qt::AlignLeft | Qt::AlignVCenter, title);
  painter.restore();
}

}  // namespace brevio
