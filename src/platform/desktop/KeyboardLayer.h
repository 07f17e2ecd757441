#pragma once

#include "platform/desktop/PostedKeys.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace brevio {

// One key going down or up anywhere on the desktop, as a keysym of the
// key's base level. `own` marks the events this layer posted itself.
struct RawKeyEvent {
  bool down = false;
  qint64 keysym = 0;
  bool own = false;
  bool repeat = false;
};

// The desktop's keyboard for push-to-talk: every key press and release seen
// through XInput2 raw events on the root window (observed, never taken from
// the focused program), passive grabs of single keys while they must not
// reach it (Space and Esc during a take), and synthetic keys through XTest.
// Synthetic events come back from the XTest device and are matched against
// what this layer posted, so they are told apart from the user's keys and
// from other programs' synthetic input. Key codes of other keys are never
// logged. Main thread.
class KeyboardLayer : public QObject {
  Q_OBJECT

 public:
  explicit KeyboardLayer(QObject* parent = nullptr);
  ~KeyboardLayer() override;

  // Opens the display and starts listening; an error sentence when the
  // display, XInput2 or XTest is missing.
  std::optional<QString> start();
  void stop();
  bool isListening() const { return m_display != nullptr; }

  // Takes the key (any modifiers) from the focused program while grabbed.
  void setGrabbed(qint64 keysym, bool grabbed);

  // Presses the modifiers, taps the key, releases the modifiers.
  bool postChord(const QList<qint64>& modifiers, qint64 keysym);
  // Types the text as key taps; characters missing from the layout are put
  // on a spare key code for the moment of their tap.
  bool typeText(const QString& text);

  // Seconds since the last pointer button press anywhere; none before one.
  std::optional<double> secondsSinceLastButtonPress() const;
  // Whether the key is held now, as the server has it; none when the key
  // is not on the keyboard's layout or the display is not open.
  std::optional<bool> isDown(qint64 keysym) const;

 Q_SIGNALS:
  void keyEvent(const RawKeyEvent& event);

 private:
  void readEvents();
  bool fakeKey(unsigned keycode, bool down);
  unsigned spareKeycode();

  void* m_display = nullptr;  // Display*
  int m_xiOpcode = 0;
  int m_xtestKeyboard = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
  QSet<qint64> m_grabbed;
  PostedKeys m_posted;
  std::optional<qint64> m_lastButtonPressAt;
};

}  // namespace brevio
