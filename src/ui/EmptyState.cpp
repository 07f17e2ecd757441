#include "ui/EmptyState.h"

#include "ui/ButtonStyles.h"
#include "ui/CrispText.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace brevio {

namespace {

EmptyState::LogoMaker& logoMaker() {
  static EmptyState::LogoMaker maker;
  return maker;
}

// A plain button: no fill, no outline, only the hover capsule.
StyledButton* textButton(const QString& title, QFont::Weight weight, double hPadding, double vPadding, HoverRole role,
                         std::function<QColor()> color, std::function<void()> action, QWidget* parent) {
  CapsuleButtonStyle style;
  style.fill = DynamicColor{Qt::transparent, Qt::transparent};
  style.stroke.reset();
  style.hPadding = hPadding;
  style.vPadding = vPadding;
  style.role = role;
  style.scale = 1.05;
  style.iconMotion = true;
  auto* button = new StyledButton(style, parent);
  button->setLabel(crispTextLabel(title, 12, weight, std::move(color)));
  button->setAccessibleName(title);
  QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

}  // namespace

ButtonLabel crispTextLabel(const QString& text, double size, QFont::Weight weight, std::function<QColor()> color) {
  const CrispTextLayout layout = layoutCrispText(text, size, weight, false);
  ButtonLabel label;
  label.text = text;
  label.glyphSize = QSizeF(layout.frame());
  label.glyph = [layout, color = std::move(color)](QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.fillPath(layout.path, color());
    painter.restore();
  };
  return label;
}

void EmptyState::setLogoMaker(LogoMaker maker) { logoMaker() = std::move(maker); }

EmptyState::EmptyState(Content content, QWidget* parent) : QWidget(parent), m_content(std::move(content)) {
  // The block is placed by hand rather than by a layout: a layout asks its
  // items for their height at the width it offers, not at the narrower
  // width the block's 320 cap leaves, and a wrapped line is cut off.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_block = new QWidget(this);
  m_block->setMaximumWidth(kMaxBlockWidth);

  auto* stack = new QVBoxLayout(m_block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  switch (m_content.mark.kind) {
    case Mark::Kind::icon:
      m_mark = new Icon(m_content.mark.icon, 24, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                        IconWeight::bold, IconMotionVariant::standard, false, m_block);
      break;
    case Mark::Kind::logo: {
      QWidget* logo = logoMaker() ? logoMaker()(Theme::secondaryLabel(this), m_block) : new QWidget(m_block);
      logo->setFixedSize(40, 36);
      auto* fade = new QGraphicsOpacityEffect(logo);
      fade->setOpacity(0.55);
      logo->setGraphicsEffect(fade);
      m_mark = logo;
      break;
    }
    case Mark::Kind::none: break;
  }
  if (m_mark) stack->addWidget(m_mark, 0, Qt::AlignHCenter);

  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  m_headline = new QLabel(m_content.headline, m_block);
  m_headline->setTextFormat(Qt::PlainText);
  m_headline->setWordWrap(true);
  m_headline->setAlignment(Qt::AlignHCenter);
  m_headline->setFont(Theme::systemFont(13, QFont::DemiBold));
  text->addWidget(m_headline);
  if (m_content.subline) {
    m_subline = new QLabel(*m_content.subline, m_block);
    m_subline->setTextFormat(Qt::PlainText);
    m_subline->setWordWrap(true);
    m_subline->setAlignment(Qt::AlignHCenter);
    m_subline->setFont(Theme::systemFont(12));
    text->addWidget(m_subline);
  }
  stack->addLayout(text);

  if (m_content.actionTitle && m_content.action) {
    const bool destructive = m_content.actionRole == HoverRole::destructive;
    m_primary = textButton(*m_content.actionTitle, QFont::DemiBold, 12, 5, m_content.actionRole,
                           [this, destructive] { return destructive ? Theme::systemRed() : Theme::primaryLabel(this); },
                           m_content.action, m_block);
    auto* lift = new QVBoxLayout;
    lift->setContentsMargins(0, 2, 0, 0);  // 14 below the text block
    lift->addWidget(m_primary, 0, Qt::AlignHCenter);
    stack->addLayout(lift);
  }
  if (m_content.secondaryTitle && m_content.secondaryAction) {
    m_secondary = textButton(*m_content.secondaryTitle, QFont::Normal, 10, 4, HoverRole::normal,
                             [this] { return Theme::secondaryLabel(this); }, m_content.secondaryAction, m_block);
    stack->addWidget(m_secondary, 0, Qt::AlignHCenter);
  }
  applyColors();
  placeBlock();
}

int EmptyState::blockWidth(int width) const {
  return std::max(0, std::min(kMaxBlockWidth, width - 2 * kSideMargin));
}

int EmptyState::blockHeight(int blockWidth) const {
  QLayout* stack = m_block->layout();
  return stack->hasHeightForWidth() ? stack->totalHeightForWidth(blockWidth) : stack->totalSizeHint().height();
}

int EmptyState::heightForWidth(int width) const { return blockHeight(blockWidth(width)); }

bool EmptyState::hasHeightForWidth() const { return true; }

QSize EmptyState::sizeHint() const {
  const int width = std::min(kMaxBlockWidth, m_block->layout()->totalSizeHint().width()) + 2 * kSideMargin;
  return {width, heightForWidth(width)};
}

QSize EmptyState::minimumSizeHint() const {
  const int width = m_block->layout()->totalMinimumSize().width() + 2 * kSideMargin;
  return {width, heightForWidth(width)};
}

void EmptyState::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeBlock();
}

// Centred both ways; the block keeps the height its text needs at its own
// width even when that is more than this widget was given.
void EmptyState::placeBlock() {
  const int width = blockWidth(this->width());
  const int height = blockHeight(width);
  m_block->setGeometry((this->width() - width) / 2, std::max(0, (this->height() - height) / 2), width, height);
}

// The appearance can be pinned on an ancestor after construction, which
// only repaints: the labels take their colours again before they paint.
void EmptyState::paintEvent(QPaintEvent* event) {
  applyColors();
  QWidget::paintEvent(event);
}

void EmptyState::applyColors() {
  auto tint = [](QLabel* label, const QColor& color) {
    if (!label || label->palette().color(QPalette::WindowText) == color) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  };
  tint(m_headline, Theme::primaryLabel(this));
  tint(m_subline, Theme::secondaryLabel(this));
}

}  // namespace brevio
