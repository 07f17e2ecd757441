#pragma once

#include "platform/core/Clock.h"

#include <QHash>
#include <QScrollArea>

#include <memory>
#include <optional>

class QLabel;

namespace brevio {


class SettingsSectionStack;

// One scrolling settings pane: a large title, an optional introduction and
// a stack of sections. It remembers its scroll offset by title, and scrolls
// once to an offset stored for it in pendingOffsets when it is next shown.
class SettingsPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit SettingsPage(const QString& title, std::optional<QString> intro = std::nullopt, bool fillsHeight = false,
                        QWidget* parent = nullptr);
  ~SettingsPage() override;

  // Process-wide, main thread only, keyed by page title.
  static QHash<QString, double>& rememberedOffsets();
  static QHash<QString, double>& pendingOffsets();

  QString title() const { return m_title; }
  SettingsSectionStack* sections() const { return m_sections; }
  void addSection(QWidget* section);
  double offset() const;
  // The least height of the page's content inside its padding (only with
  // fillsHeight; never below 0).
  int sectionsMinimumHeight() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void restore(double offset);

  QString m_title;
  bool m_fillsHeight;
  SettingsSectionStack* m_sections;
  QLabel* m_titleLabel;
  QLabel* m_introLabel = nullptr;
  std::unique_ptr<ClockTimer> m_restore;
  std::optional<double> m_restoreOffset;
  int m_stackMinimum = 0;
};

}  // namespace brevio
