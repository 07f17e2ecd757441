#pragma once

#include "audio/MicVoiceRing.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace brevio {

class DictationPillWindow;

// What the dictation pill shows; the dictation session writes it.
class DictationHUDState : public QObject {
  Q_OBJECT

 public:
  enum class Phase { listening, latched, inserting, held };

  Phase displayedPhase = Phase::listening;
  float level = 0;
  QDateTime levelAt;
  std::vector<VoiceFrame> voiceFrames;  // the newest 64
  std::function<void()> onConfirm;
  std::function<void()> onDiscard;
  std::function<void()> onCopy;
  std::function<void()> onTapNotice;
  bool showsCopy = false;
  std::optional<QString> message;
  bool onScreen = false;

  void setPhase(Phase phase);
  void setLevel(float value);
  void appendFrames(const std::vector<VoiceFrame>& frames);

 Q_SIGNALS:
  void changed();
};

// The pill's window: comes up where the user is typing while a take runs,
// and holds a short message (with a copy button) afterwards. It never takes
// the keyboard focus. Main thread.
class DictationHUDController : public QObject {
  Q_OBJECT

 public:
  explicit DictationHUDController(QObject* parent = nullptr);
  ~DictationHUDController() override;

  DictationHUDState& state() { return m_state; }

  // On the given screen (the primary one when none), message cleared.
  void show(QScreen* screen = nullptr);
  // The held pose: the message, and the copy button when asked for.
  void showHeld(const std::optional<QString>& message, bool showsCopy);
  void hide();

  // The window (tests and screenshots); none before the first show.
  QWidget* window() const;

 private:
  void ensureWindow();
  void place(QScreen* screen);

  DictationHUDState m_state;
  std::unique_ptr<DictationPillWindow> m_window;
  QPointer<QScreen> m_screen;
};

}  // namespace brevio
