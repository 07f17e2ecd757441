#pragma once

#include "audio/MicVoiceRing.h"
#include "dictation/pill/DictationHUDStyle.h"

#include <QDateTime>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace brevio {

// What the dictation pill shows. The dictation session writes the take's
// phase, level, voice frames and the action callbacks; the pill controller
// writes whether it is on screen and which message it holds. Writing an
// equal value is silent; callbacks always announce. Main thread.
class DictationHUDState : public QObject {
  Q_OBJECT

 public:
  enum class Phase { listening, latched, inserting, held };

  // The `levelAt` of a still picture (demonstrations): the level is drawn
  // as it is instead of the live voice.
  static QDateTime stillPicture();

  Phase displayedPhase = Phase::listening;
  float level = 0;
  QDateTime levelAt = QDateTime::currentDateTimeUtc();
  std::vector<VoiceFrame> voiceFrames;  // the newest 64
  std::function<void()> onConfirm;
  std::function<void()> onDiscard;
  std::function<void()> onCopy;
  std::function<void()> onTapNotice;
  bool showsCopy = true;
  std::optional<QString> message;
  std::function<void(std::optional<QSizeF>)> layoutChanged;
  DictationHUDStyle style = DictationHUDStyle::standard();
  bool onScreen = false;
  bool leaving = false;

  void setPhase(Phase phase);
  void setLevel(float value);
  void setLevelAt(const QDateTime& at);
  void appendFrames(const std::vector<VoiceFrame>& frames);
  void clearVoiceFrames();
  void setMessage(const std::optional<QString>& text);
  void setShowsCopy(bool shows);
  void setOnScreen(bool shown);
  void setLeaving(bool going);
  void setOnCopy(std::function<void()> action);
  void setOnTapNotice(std::function<void()> action);

 Q_SIGNALS:
  void changed();

 private:
  void tellLayout();
};

}  // namespace brevio
