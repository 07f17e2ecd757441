#include "library/sidebar/SidebarPromoRow.h"

#include "library/sidebar/LibraryStatusRow.h"
#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace brevio {
namespace {

// The row's pressable part: glyph, title and line; the whole rectangle
// takes the click.
class PromoButton : public QWidget {
 public:
  PromoButton(const SidebarPromoRow::Content& content, QWidget* parent) : QWidget(parent), m_content(content) {
    setAccessibleName(content.title + QStringLiteral(", ") + content.line);
    setAccessibleDescription(content.hint);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    paintIcon(painter, QRectF(0, middle - 10, 20, 20), m_content.icon, Theme::secondaryLabel(this));
    const double x = 30;
    const QFont title = Theme::systemFont(13, QFont::Medium);
    const QFont line = Theme::systemFont(11);
    const double titleHeight = QFontMetricsF(title).height();
    const double lineHeight = QFontMetricsF(line).height();
    const double top = middle - (titleHeight + 2 + lineHeight) / 2;
    painter.setFont(title);
    painter.setPen(Theme::primaryLabel(this));
    painter.drawText(QRectF(x, top, width() - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(title).elidedText(m_content.title, Qt::ElideRight, width() - x));
    painter.setFont(line);
    painter.setPen(Theme::secondaryLabel(this));
    painter.drawText(QRectF(x, top + titleHeight + 2, width() - x, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(line).elidedText(m_content.line, Qt::ElideRight, width() - x));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_content.open)
      m_content.open();
  }

 private:
  SidebarPromoRow::Content m_content;
};

}  // namespace

SidebarPromoRow::SidebarPromoRow(Content content, QWidget* parent) : QWidget(parent), m_content(std::move(content)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8 + 10, 10, 8 + 10, 10);
  row->setSpacing(10);
  m_row = new PromoButton(m_content, this);
  row->addWidget(m_row, 1);
  RoundIconButtonOptions options;
  options.size = 22;
  m_close = new RoundIconButton(options, m_content.hideLabel, m_content.hide,
                                iconLabel(AppIcon::x, 12, [this] { return Theme::secondaryLabel(this); }), this);
  m_close->setAccessibleName(m_content.hideLabel);
  row->addWidget(m_close, 0, Qt::AlignTop);
}

void SidebarPromoRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintPinnedRowSurface(painter, QRectF(rect()).adjusted(8, 0, -8, 0), LibraryStatusRowContent::Tone::neutral, 1, 1,
                        this);
}

}  // namespace brevio
