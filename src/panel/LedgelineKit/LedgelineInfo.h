#pragma once

#include "panel/LedgelineKit/Ledgeline.h"
#include "ui/LedgelineKit/Label.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace brevio {

// The kit's ready-made panel for short notices: expanded, an icon, a title
// and an optional description in one row; compact, one small label on each
// side of the notch. When the compact leading label is the icon itself, a
// change between expanded and compact goes straight from one to the other
// instead of hiding first. Main thread only.
class LedgelineInfo : public QObject, public LedgelineControllable {
  Q_OBJECT

 public:
  LedgelineInfo(std::optional<Label> icon, QString title, std::optional<QString> description = std::nullopt,
                std::optional<Label> compactLeading = std::nullopt, std::optional<Label> compactTrailing = std::nullopt,
                LedgelineHoverBehavior hoverBehavior = {LedgelineHoverBehavior::all},
                LedgelineStyle style = LedgelineStyle::automatic());
  ~LedgelineInfo() override;

  QCoro::Task<void> expand(ScreenGeometry screen) override;
  QCoro::Task<void> compact(ScreenGeometry screen) override;
  QCoro::Task<void> hide() override;

  Ledgeline* internalLedgeline() const { return m_ledgeline.get(); }

  const std::optional<Label>& icon() const { return m_icon; }
  void setIcon(std::optional<Label> icon);
  const QString& title() const { return m_title; }
  void setTitle(QString title);
  const std::optional<QString>& description() const { return m_description; }
  void setDescription(std::optional<QString> description);
  const std::optional<QColor>& textColor() const { return m_textColor; }
  void setTextColor(std::optional<QColor> color);
  const std::optional<Label>& compactLeading() const { return m_compactLeading; }
  // Also switches the controller's leading side on (a label) or off (none).
  void setCompactLeading(std::optional<Label> label);
  const std::optional<Label>& compactTrailing() const { return m_compactTrailing; }
  void setCompactTrailing(std::optional<Label> label);
  bool shouldSkipHideWhenConverting() const { return m_shouldSkipHideWhenConverting; }
  void setShouldSkipHideWhenConverting(bool skip);

 signals:
  void changed();

 private:
  std::optional<Label> m_icon;
  QString m_title;
  std::optional<QString> m_description;
  std::optional<QColor> m_textColor;
  std::optional<Label> m_compactLeading;
  std::optional<Label> m_compactTrailing;
  bool m_shouldSkipHideWhenConverting = false;
  std::unique_ptr<Ledgeline> m_ledgeline;
};

}  // namespace brevio
