#include "settings/team/TeamOptionRow.h"

#include "ui/Glass.h"
#include "ui/HoverEffect.h"
#include "ui/HoverSurface.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kInset = 14;
constexpr double kGlyphBox = 22;
constexpr double kSpacing = 12;
constexpr double kChevron = 12;
constexpr double kRadius = 12;

QFont titleFont() { return Theme::systemFont(13, QFont::DemiBold); }
QFont detailFont() { return Theme::systemFont(11); }

// The detail's first two lines as the text lays out at `width`; a longer
// text is cut at the end of the second line.
QStringList detailLines(const QString& text, double width) {
  QTextLayout layout(text, detailFont());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  if (lines.size() > 2) {
    const QString rest = QStringList(lines.mid(1)).join(u' ');
    lines = {lines.first(), QFontMetricsF(detailFont()).elidedText(rest, Qt::ElideRight, width)};
  }
  return lines;
}

}  // namespace

TeamOptionRow::TeamOptionRow(AppIcon icon, const QString& title, const QString& detail, std::function<void()> action,
                             QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_detail(detail), m_hover(new HoverSurface(this, kRadius)) {
  setText(title);
  setAccessibleName(title);
  setAccessibleDescription(detail);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

double TeamOptionRow::textWidth(double width) const {
  return std::max(40.0, width - 2 * kInset - kGlyphBox - kSpacing - 8 - kSpacing - kChevron);
}

double TeamOptionRow::detailHeight(double width) const {
  const qsizetype lines = detailLines(m_detail, textWidth(width)).size();
  return double(lines) * QFontMetricsF(detailFont()).lineSpacing();
}

int TeamOptionRow::heightForWidth(int width) const {
  const double text = QFontMetricsF(titleFont()).height() + 2 + detailHeight(width);
  return int(std::ceil(std::max(kGlyphBox, text) + 2 * kInset));
}

QSize TeamOptionRow::sizeHint() const { return {480, heightForWidth(480)}; }

QSize TeamOptionRow::minimumSizeHint() const { return {240, heightForWidth(240)}; }

void TeamOptionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = Theme::appearanceOf(this);
  const QRectF bounds(rect());
  const QPainterPath shape = roundedPath(bounds, kRadius);
  painter.fillPath(shape, Theme::ink04().resolve(appearance));
  m_hover->paint(painter, appearance);
  paintHairline(painter, roundedPath(bounds.adjusted(0.25, 0.25, -0.25, -0.25), kRadius - 0.25),
                Theme::ink12().resolve(appearance));

  const QRectF inner = bounds.adjusted(kInset, kInset, -kInset, -kInset);
  const QColor secondary = Theme::secondaryLabel(this);
  const QRectF glyphBox(inner.left(), inner.center().y() - kGlyphBox / 2, kGlyphBox, kGlyphBox);
  paintIcon(painter, QRectF(glyphBox.center() - QPointF(7, 7), QSizeF(14, 14)), m_icon, secondary);

  const double left = glyphBox.right() + kSpacing;
  const double width = textWidth(bounds.width());
  const QStringList lines = detailLines(m_detail, width);
  const QFontMetricsF titleMetrics(titleFont());
  const QFontMetricsF detailMetrics(detailFont());
  const double textHeight = titleMetrics.height() + 2 + double(lines.size()) * detailMetrics.lineSpacing();
  double y = inner.center().y() - textHeight / 2;
  painter.setFont(titleFont());
  painter.setPen(Theme::primaryLabel(this));
  painter.drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(text(), Qt::ElideRight, width));
  y += titleMetrics.height() + 2;
  painter.setFont(detailFont());
  painter.setPen(secondary);
  for (const QString& line : lines) {
    painter.drawText(QRectF(left, y, width, detailMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += detailMetrics.lineSpacing();
  }

  // The chevron points to the trailing side.
  const QRectF chevron(inner.right() - kChevron, inner.center().y() - kChevron / 2, kChevron, kChevron);
  painter.save();
  painter.translate(chevron.center());
  painter.rotate(-90);
  paintIcon(painter, QRectF(-kChevron / 2, -kChevron / 2, kChevron, kChevron), AppIcon::caretDown, secondary);
  painter.restore();
}

}  // namespace brevio
