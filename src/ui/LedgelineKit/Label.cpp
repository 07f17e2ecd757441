#include "ui/LedgelineKit/Label.h"

#include "ui/Icon.h"
#include "ui/IconVector.h"
#include "ui/LedgelineKit/LedgelineEnvironment.h"
#include "ui/LedgelineKit/ProgressRing.h"
#include "ui/Theme.h"

#include <QIcon>
#include <QPainter>

#include <cmath>

namespace brevio {

namespace {

bool sameColor(const std::optional<QColor>& a, const std::optional<QColor>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

QRectF fitted(const QRectF& space, QSizeF natural) {
  if (natural.isEmpty()) return space;
  const QSizeF size = natural.scaled(space.size(), Qt::KeepAspectRatio);
  return {space.center().x() - size.width() / 2, space.center().y() - size.height() / 2, size.width(), size.height()};
}

}  // namespace

bool Label::Style::operator==(const Style& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::image:
      return image == other.image;
    case Kind::systemImage:
      return systemName == other.systemName && sameColor(color, other.color);
    case Kind::progress: {
      const double mine = progress ? *progress : std::nan("");
      const double theirs = other.progress ? *other.progress : std::nan("");
      return mine == theirs && sameColor(color, other.color);
    }
    case Kind::customView:
      return contentID == other.contentID;
  }
  return false;
}

Label Label::image(QImage picture) {
  Label label{QUuid::createUuid(), {}};
  label.iconStyle.kind = Style::Kind::image;
  label.iconStyle.image = std::move(picture);
  return label;
}

Label Label::systemImage(QString name, std::optional<QColor> color) {
  Label label{QUuid::createUuid(), {}};
  label.iconStyle.kind = Style::Kind::systemImage;
  label.iconStyle.systemName = std::move(name);
  label.iconStyle.color = std::move(color);
  return label;
}

Label Label::progress(std::shared_ptr<double> fraction, std::optional<QColor> color,
                      const std::function<ViewPainter()>& overlay) {
  Label label{QUuid::createUuid(), {}};
  label.iconStyle.kind = Style::Kind::progress;
  label.iconStyle.progress = std::move(fraction);
  label.iconStyle.color = std::move(color);
  if (overlay) label.iconStyle.overlay = overlay();
  return label;
}

Label Label::customView(const std::function<ViewPainter()>& view) {
  Label label{QUuid::createUuid(), {}};
  label.iconStyle.kind = Style::Kind::customView;
  label.iconStyle.contentID = QUuid::createUuid();
  label.iconStyle.view = view ? view() : ViewPainter();
  return label;
}

QColor defaultLabelColor(const QWidget* widget) {
  return LedgelineEnvironment::notchStyle(widget).kind == LedgelineStyle::Kind::notch ? QColor(Qt::white)
                                                                                      : Theme::primaryLabel(widget);
}

LabelView::LabelView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void LabelView::setLabel(const std::optional<Label>& label) {
  const bool sameIdentity = label && m_label && label->id == m_label->id;
  m_label = label;
  const bool wantsRing = m_label && m_label->iconStyle.kind == Label::Style::Kind::progress;
  if (m_ring && (!wantsRing || !sameIdentity)) {
    delete m_ring;
    m_ring = nullptr;
  }
  if (wantsRing && !m_ring) {
    m_ring = new ProgressRing(m_label->iconStyle.progress, QColor(), 4, this);
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring->show();
  }
  placeRing();
  updateGeometry();
  update();
}

QSize LabelView::sizeHint() const { return m_label ? QSize(28, 28) : QSize(0, 0); }

void LabelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeRing();
}

void LabelView::placeRing() {
  if (!m_ring || !m_label) return;
  const bool expanded = LedgelineEnvironment::notchSection(this) == LedgelineSection::expanded;
  m_ring->setThickness(expanded ? 4 : 3);
  m_ring->setColor(m_label->iconStyle.color.value_or(defaultLabelColor(this)));
  m_ring->setGeometry(rect().adjusted(2, 2, -2, -2));
}

void LabelView::paintEvent(QPaintEvent*) {
  if (!m_label) return;
  placeRing();  // the section and style may have changed with the parent
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const Label::Style& style = m_label->iconStyle;
  const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
  switch (style.kind) {
    case Label::Style::Kind::image:
      painter.drawImage(fitted(inner, style.image.size()), style.image);
      break;
    case Label::Style::Kind::systemImage: {
      const QColor color = style.color.value_or(defaultLabelColor(this));
      const double side = std::min(inner.width(), inner.height());
      const QRectF square(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side);
      if (const std::optional<AppIcon> glyph = appIconFromName(style.systemName)) {
        paintIcon(painter, square, *glyph, color);
      } else {
        QIcon::fromTheme(style.systemName).paint(&painter, square.toRect());
      }
      break;
    }
    case Label::Style::Kind::progress:
      if (style.overlay) style.overlay(painter, QRectF(rect()).adjusted(2, 2, -2, -2));
      break;
    case Label::Style::Kind::customView:
      if (style.view) style.view(painter, QRectF(rect()));
      break;
  }
}

}  // namespace brevio
