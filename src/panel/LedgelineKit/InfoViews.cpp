#include "panel/LedgelineKit/InfoViews.h"

#include "panel/LedgelineKit/LedgelineInfo.h"
#include "ui/LedgelineKit/LedgelineEnvironment.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr int kRowHeight = 40;
constexpr int kCompactLabelSide = 24;

void paintText(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

CompactLabelView::CompactLabelView(LedgelineInfo* info, Pick pick, QWidget* parent)
    : QWidget(parent), m_info(info), m_pick(pick), m_label(new LabelView(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_label);
  m_label->setFixedSize(kCompactLabelSide, kCompactLabelSide);
  connect(info, &LedgelineInfo::changed, this, &CompactLabelView::refresh);
  refresh();
}

QSize CompactLabelView::sizeHint() const {
  return m_label->label() ? QSize(kCompactLabelSide, kCompactLabelSide) : QSize(0, 0);
}

void CompactLabelView::refresh() {
  if (!m_info) return;
  m_label->setLabel((m_info.data()->*m_pick)());
  updateGeometry();
}

CompactTrailingView::CompactTrailingView(LedgelineInfo* info, QWidget* parent)
    : CompactLabelView(info, &LedgelineInfo::compactTrailing, parent) {}

CompactLeadingView::CompactLeadingView(LedgelineInfo* info, QWidget* parent)
    : CompactLabelView(info, &LedgelineInfo::compactLeading, parent) {}

bool CompactLeadingView::isGeometrySource() const {
  return m_info && m_info->shouldSkipHideWhenConverting() &&
         m_info->internalLedgeline()->state() == LedgelineState::compact;
}

InfoView::InfoView(LedgelineInfo* info, QWidget* parent)
    : QWidget(parent),
      m_info(info),
      m_icon(new LabelView(this)),
      m_title(new QLabel(this)),
      m_description(new QLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  m_icon->setFixedSize(kRowHeight, kRowHeight);
  row->addWidget(m_icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  m_title->setFont(Theme::systemFont(13, QFont::DemiBold));
  m_description->setFont(Theme::systemFont(11));
  texts->addStretch(1);
  texts->addWidget(m_title);
  texts->addWidget(m_description);
  texts->addStretch(1);
  row->addLayout(texts);
  row->addStretch(1);
  setFixedHeight(kRowHeight);
  connect(info, &LedgelineInfo::changed, this, &InfoView::refresh);
  refresh();
}

bool InfoView::isGeometrySource() const {
  return m_info && m_info->shouldSkipHideWhenConverting() &&
         m_info->internalLedgeline()->state() == LedgelineState::expanded;
}

QSize InfoView::sizeHint() const {
  const QSize natural = QWidget::sizeHint();
  return {natural.width(), kRowHeight};
}

void InfoView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();  // the style is known once the view is inside a panel
}

void InfoView::refresh() {
  if (!m_info) return;
  m_icon->setLabel(m_info->icon());
  m_icon->setVisible(m_info->icon().has_value());
  m_title->setText(m_info->title());
  m_description->setText(m_info->description().value_or(QString()));
  m_description->setVisible(m_info->description().has_value());
  // No spacing between title and an absent description.
  if (auto* texts = qobject_cast<QVBoxLayout*>(layout()->itemAt(1)->layout())) {
    texts->setSpacing(m_info->description() ? 2 : 0);
  }
  const bool atNotch = LedgelineEnvironment::notchStyle(this).kind == LedgelineStyle::Kind::notch;
  QColor title = atNotch ? QColor(Qt::white) : Theme::primaryLabel(this);
  QColor description = atNotch ? QColor(255, 255, 255, 128) : Theme::secondaryLabel(this);
  if (const std::optional<QColor>& chosen = m_info->textColor()) {
    title = *chosen;
    description = *chosen;
    description.setAlphaF(chosen->alphaF() * 0.5f);
  }
  paintText(m_title, title);
  paintText(m_description, description);
  updateGeometry();
}

}  // namespace brevio
