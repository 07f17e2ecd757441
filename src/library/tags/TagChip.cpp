#include "library/tags/TagChip.h"

#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brevio {
namespace {

constexpr double kSpacing = 4;
constexpr double kHPadding = 8;
constexpr double kVPadding = 3;
constexpr double kRemoveSize = 9;

QFont chipFont() { return Theme::systemFont(11, QFont::Medium); }

double leadingWidth(const TagChip::Leading& leading) {
  if (std::holds_alternative<AppIcon>(leading)) return 12 + kSpacing;
  if (std::holds_alternative<TagChip::Dot>(leading)) return 6 + kSpacing;
  return 0;
}

// Black at 85 % on the light capsule of the dark appearance, white on the
// dark capsule of the light one.
QColor activeInk(const QWidget* look) {
  return Theme::isDark(look) ? QColor::fromRgbF(0, 0, 0, 0.85f) : QColor(Qt::white);
}

}  // namespace

TagChip::TagChip(const QString& tag, Options options, QWidget* parent)
    : QWidget(parent), m_tag(tag), m_options(std::move(options)) {
  setAccessibleName(spokenLabel(tag, m_options));
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (m_options.onTap) setCursor(Qt::PointingHandCursor);
}

QString TagChip::spokenLabel(const QString& tag, const Options& options) {
  if (options.accessibility) return *options.accessibility;
  return (options.onTap ? QStringLiteral("Filter by tag ") : QStringLiteral("Tag ")) + tag;
}

QSize TagChip::chipSize(const QString& tag, const Leading& leading, bool withRemove) {
  const QFontMetricsF metrics(chipFont());
  double width = kHPadding * 2 + leadingWidth(leading) + metrics.horizontalAdvance(tag);
  if (withRemove) width += kSpacing + kRemoveSize;
  return QSize(int(std::ceil(width)), int(std::ceil(metrics.height() + kVPadding * 2)));
}

QSize TagChip::sizeHint() const { return chipSize(m_tag, m_options.leading, removeShown()); }

void TagChip::paint(QPainter& painter, const QRectF& rect, const QString& tag, const Options& options, bool hover,
                    const QWidget* look) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  const QColor fill = options.active ? Theme::primaryLabel(look, 0.95) : Theme::primaryLabel(look, hover ? 0.08 : 0.07);
  painter.fillPath(capsule, fill);
  if (!options.active) {
    QPainterPath inner;
    const QRectF in = rect.adjusted(0.25, 0.25, -0.25, -0.25);
    inner.addRoundedRect(in, in.height() / 2, in.height() / 2);
    painter.setPen(QPen(Theme::primaryLabel(look, 0.12), 0.5));
    painter.drawPath(inner);
  }
  const QColor ink = options.active ? activeInk(look) : Theme::secondaryLabel(look);
  double x = rect.left() + kHPadding;
  const double middle = rect.center().y();
  if (const AppIcon* icon = std::get_if<AppIcon>(&options.leading)) {
    paintIcon(painter, QRectF(x, middle - 6, 12, 12), *icon, ink);
    x += 12 + kSpacing;
  } else if (std::holds_alternative<Dot>(options.leading)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(options.active ? activeInk(look) : QColor::fromRgbF(0.329f, 0.482f, 0.988f));
    painter.drawEllipse(QRectF(x, middle - 3, 6, 6));
    x += 6 + kSpacing;
  }
  painter.setFont(chipFont());
  painter.setPen(ink);
  const double textRight = rect.right() - kHPadding - (options.onRemove && hover ? kSpacing + kRemoveSize : 0);
  const QString text = QFontMetricsF(chipFont()).elidedText(tag, Qt::ElideRight, textRight - x + 1);
  painter.drawText(QRectF(x, rect.top(), textRight - x + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
  if (options.onRemove && hover)
    paintIcon(painter, QRectF(rect.right() - kHPadding - kRemoveSize, middle - kRemoveSize / 2, kRemoveSize, kRemoveSize),
              AppIcon::x, ink);
  painter.restore();
}

QRectF TagChip::removeRect() const {
  // The remove glyph's hit area reaches over the padding to the chip's end.
  return QRectF(width() - kHPadding - kRemoveSize - 2, 0, kHPadding + kRemoveSize + 2, height());
}

void TagChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(rect()), m_tag, m_options, m_hover, this);
}

void TagChip::enterEvent(QEnterEvent* event) {
  m_hover = true;
  updateGeometry();
  update();
  QWidget::enterEvent(event);
}

void TagChip::leaveEvent(QEvent* event) {
  m_hover = false;
  updateGeometry();
  update();
  QWidget::leaveEvent(event);
}

void TagChip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (removeShown() && removeRect().contains(event->position())) {
    const auto remove = m_options.onRemove;
    remove();
    return;
  }
  if (m_options.onTap) {
    const auto tap = m_options.onTap;
    tap();
  }
}

}  // namespace brevio
