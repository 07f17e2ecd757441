#include "panel/LedgelineKit/LedgelineInfo.h"

#include "panel/LedgelineKit/InfoViews.h"
#include "platform/core/SerialExecutor.h"

namespace brevio {

LedgelineInfo::LedgelineInfo(std::optional<Label> icon, QString title, std::optional<QString> description,
                             std::optional<Label> compactLeading, std::optional<Label> compactTrailing,
                             LedgelineHoverBehavior hoverBehavior, LedgelineStyle style)
    : m_icon(std::move(icon)), m_title(std::move(title)), m_description(std::move(description)) {
  m_ledgeline = std::make_unique<Ledgeline>(
      hoverBehavior, style, [this] { return new InfoView(this); }, [this] { return new CompactLeadingView(this); },
      [this] { return new CompactTrailingView(this); });
  if (compactLeading) {
    setCompactLeading(std::move(compactLeading));
  } else {
    // The icon doubles as the compact leading label and glides between its
    // two places, so conversions go straight across.
    setCompactLeading(m_icon);
    m_shouldSkipHideWhenConverting = true;
  }
  setCompactTrailing(std::move(compactTrailing));
}

LedgelineInfo::~LedgelineInfo() = default;

QCoro::Task<void> LedgelineInfo::expand(ScreenGeometry screen) {
  co_await onMainThread();
  const bool skip = m_shouldSkipHideWhenConverting;
  co_await m_ledgeline->performExpand(std::move(screen), skip);
}

QCoro::Task<void> LedgelineInfo::compact(ScreenGeometry screen) {
  co_await onMainThread();
  const bool skip = m_shouldSkipHideWhenConverting;
  co_await m_ledgeline->performCompact(std::move(screen), skip);
}

QCoro::Task<void> LedgelineInfo::hide() {
  co_await onMainThread();
  co_await m_ledgeline->hide(false);
}

void LedgelineInfo::setIcon(std::optional<Label> icon) {
  m_icon = std::move(icon);
  emit changed();
}

void LedgelineInfo::setTitle(QString title) {
  m_title = std::move(title);
  emit changed();
}

void LedgelineInfo::setDescription(std::optional<QString> description) {
  m_description = std::move(description);
  emit changed();
}

void LedgelineInfo::setTextColor(std::optional<QColor> color) {
  m_textColor = std::move(color);
  emit changed();
}

void LedgelineInfo::setCompactLeading(std::optional<Label> label) {
  m_compactLeading = std::move(label);
  emit changed();
  m_ledgeline->setDisableCompactLeading(!m_compactLeading);
}

void LedgelineInfo::setCompactTrailing(std::optional<Label> label) {
  m_compactTrailing = std::move(label);
  emit changed();
  m_ledgeline->setDisableCompactTrailing(!m_compactTrailing);
}

void LedgelineInfo::setShouldSkipHideWhenConverting(bool skip) {
  m_shouldSkipHideWhenConverting = skip;
  emit changed();
}

}  // namespace brevio
