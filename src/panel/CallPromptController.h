#pragma once

#include "panel/CallPromptState.h"
#include "platform/desktop/ScreenLayer.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

namespace brevio {

class BrevioPanel;

// Owns the small window that offers to record a detected call. It decides
// nothing about when it shows: the meeting controller calls show(), hide()
// and close(), and hears the buttons through onRecord and onDismiss.
class CallPromptController : public QObject {
  Q_OBJECT

 public:
  explicit CallPromptController(QObject* parent = nullptr);
  ~CallPromptController() override;

  std::function<void()> onRecord;
  std::function<void()> onDismiss;

  // Shows the prompt at the top centre of the screen's visible area, or
  // moves it there, or only updates its text when it already shows there.
  void show(const std::optional<QString>& appName, const std::optional<QString>& bundleID,
            const ScreenGeometry& screen);
  // Fades a visible prompt out, then orders it out.
  void hide();
  // Removes the window at once; the next show builds a new one.
  void close();

  CallPromptState& state() { return m_state; }
  BrevioPanel* panel() const { return m_panel; }
  std::int64_t hideGeneration() const { return m_hideGeneration; }
  // Visible and fully faded in.
  bool isShown() const;

  static constexpr double kWidth = 340;
  static constexpr double kHeight = 52;
  static constexpr double kTopGap = 8;
  static constexpr double kFadeInSeconds = 0.18;
  static constexpr double kFadeOutSeconds = 0.12;

  // The window frame (global points, y up) on a screen.
  static QRectF frameOn(const ScreenGeometry& screen);

 private:
  void createPanel();
  std::optional<QString> currentScreenName() const;

  QPointer<BrevioPanel> m_panel;
  CallPromptState m_state;
  std::int64_t m_hideGeneration = 0;
};

}  // namespace brevio
