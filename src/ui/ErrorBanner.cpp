#include "ui/ErrorBanner.h"

#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace brevio {

namespace {

constexpr int outerH = 16, outerV = 4, innerH = 12, innerV = 8;

QColor orangeAt(double alpha) {
  QColor c = Theme::systemOrange();
  c.setAlphaF(float(alpha));
  return c;
}

// The words' orange: the system one reads well on dark glass, but on light
// glass under the orange wash it keeps under 2:1, so light takes a deep
// tone of it that keeps 4.5:1 down to the mid grey of the glass over the
// dark stand-in picture.
DynamicColor wordsTone() { return DynamicColor{QColor(92, 38, 0), Theme::systemOrange()}; }

void setWordsColor(QWidget* label, const QColor& color) {
  if (label->palette().color(QPalette::WindowText) == color) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

ErrorBanner::ErrorBanner(Content content, QWidget* parent) : QWidget(parent) {
  m_row = new QHBoxLayout(this);
  m_row->setContentsMargins(outerH + innerH, outerV + innerV, outerH + innerH, outerV + innerV);
  m_row->setSpacing(6);
  m_glyph = new Icon(AppIcon::warningFill, 12, [](const QWidget*) { return Theme::systemOrange(); }, IconWeight::bold,
                     IconMotionVariant::standard, false, this);
  m_row->addWidget(m_glyph, 0, Qt::AlignVCenter);
  m_message = new QLabel(this);
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  m_message->setFont(Theme::systemFont(11, QFont::Medium));
  setWordsColor(m_message, wordsTone().resolve(this));
  m_row->addWidget(m_message, 1, Qt::AlignVCenter);
  m_row->addSpacing(8);  // the spacer's least length before the buttons
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  setContent(std::move(content));
}

void ErrorBanner::setContent(Content content) {
  m_content = std::move(content);
  m_message->setText(m_content.text);
  rebuildButtons();
  update();
}

void ErrorBanner::rebuildButtons() {
  // A button may be replaced from its own click, so it goes later.
  for (QWidget* old : {static_cast<QWidget*>(m_action), static_cast<QWidget*>(m_dismiss)}) {
    if (!old) continue;
    m_row->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  m_action = nullptr;
  m_dismiss = nullptr;
  if (m_content.actionLabel && m_content.action) {
    CapsuleButtonStyle style;
    style.fill = DynamicColor{Qt::transparent, Qt::transparent};
    style.stroke.reset();
    style.hPadding = 10;
    style.vPadding = 3;
    style.scale = 1.05;
    m_action = new StyledButton(style, this);
    ButtonLabel label;
    label.text = *m_content.actionLabel;
    label.font = Theme::systemFont(11, QFont::DemiBold);
    label.color = wordsTone();
    m_action->setLabel(label);
    m_action->setAccessibleName(*m_content.actionLabel);
    connect(m_action, &QAbstractButton::clicked, this, [this] {
      if (m_content.action) m_content.action();
    });
    m_row->addWidget(m_action, 0, Qt::AlignVCenter);
    m_action->show();
  }
  if (m_content.onDismiss) {
    RoundIconButtonOptions options;
    options.size = 20;
    m_dismiss = new RoundIconButton(
        options, QStringLiteral("Dismiss"),
        [this] {
          if (m_content.onDismiss) m_content.onDismiss();
        },
        iconLabel(AppIcon::x, 12, [] { return Theme::systemOrange(); }), this);
    m_row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    m_dismiss->show();
  }
}

QRectF ErrorBanner::stripRect() const { return QRectF(rect()).adjusted(outerH, outerV, -outerH, -outerV); }

void ErrorBanner::paintEvent(QPaintEvent*) {
  setWordsColor(m_message, wordsTone().resolve(this));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF strip = stripRect();
  QPainterPath shape;
  shape.addRoundedRect(strip, 12, 12);
  painter.fillPath(shape, orangeAt(0.12));
  painter.setPen(QPen(orangeAt(0.12), 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(strip.adjusted(0.25, 0.25, -0.25, -0.25), 11.75, 11.75);
}

}  // namespace brevio
