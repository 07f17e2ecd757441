#include "ui/FittingLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

namespace brevio {

FittingLabel::FittingLabel(const QString& text, Fit fit, QWidget* parent) : QLabel(parent), m_fit(fit) {
  setTextFormat(Qt::PlainText);
  setText(text);
  QSizePolicy policy(QSizePolicy::Preferred, fit == Fit::wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  policy.setHeightForWidth(fit == Fit::wrap);
  setSizePolicy(policy);
  setWordWrap(fit == Fit::wrap);
}

QString FittingLabel::shownText() const {
  if (m_fit == Fit::wrap) return text();
  // A line break would start a second line the label has no room for.
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

bool FittingLabel::isCut() const { return m_fit == Fit::elide && shownText() != QString(text()).replace(u'\n', u' '); }

QSize FittingLabel::sizeHint() const {
  if (m_fit == Fit::wrap) {
    // QLabel's own measure, except that a word longer than its widest line
    // (80 average characters) no longer stretches it.
    const QMargins margins = contentsMargins();
    const int widest = fontMetrics().averageCharWidth() * 80 + margins.left() + margins.right();
    const int width = std::min(QLabel::sizeHint().width(), widest);
    return QSize(width, heightForWidth(width));
  }
  const QMargins margins = contentsMargins();
  return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QString(text()).replace(u'\n', u' ')))) +
                   margins.left() + margins.right(),
               fontMetrics().height() + margins.top() + margins.bottom());
}

QSize FittingLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  const int line = fontMetrics().height() + margins.top() + margins.bottom();
  if (text().isEmpty()) return QSize(0, m_fit == Fit::wrap ? QLabel::minimumSizeHint().height() : line);
  // Room for the ellipsis at least: a label cut to nothing would say nothing.
  return QSize(fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(), line);
}

void FittingLabel::layOut(QTextLayout& layout, int width) const {
  QTextOption option(alignment());
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setFont(font());
  const double leading = QFontMetricsF(font()).leading();
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height() + leading;
  }
  layout.endLayout();
}

bool FittingLabel::holdsOverlongWord(int width) const {
  if (m_fit != Fit::wrap || text().isEmpty()) return false;
  QTextLayout layout(text());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.setFont(font());
  layout.beginLayout();
  bool overlong = false;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    overlong = overlong || line.naturalTextWidth() > width + 0.5;
  }
  layout.endLayout();
  return overlong;
}

int FittingLabel::heightForWidth(int width) const {
  if (m_fit == Fit::elide) return sizeHint().height();
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  if (!holdsOverlongWord(inner)) return QLabel::heightForWidth(width);
  QTextLayout layout(text());
  layOut(layout, inner);
  return int(std::ceil(layout.boundingRect().height())) + margins.top() + margins.bottom();
}

bool FittingLabel::event(QEvent* event) {
  // The whole of a cut line, unless the owner gave the label a tip of its own.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (isCut())
      QToolTip::showText(help->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(event);
}

void FittingLabel::paintEvent(QPaintEvent* event) {
  const QRect area = contentsRect();
  if (m_fit == Fit::wrap && !holdsOverlongWord(area.width())) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  if (m_fit == Fit::elide) {
    painter.drawText(area, int(alignment() & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
    return;
  }
  QTextLayout layout(text());
  layOut(layout, area.width());
  layout.draw(&painter, area.topLeft());
}

}  // namespace brevio
