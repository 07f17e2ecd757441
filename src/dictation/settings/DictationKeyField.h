#pragma once

#include "dictation/settings/DictationKey.h"

#include <QAbstractButton>

#include <memory>
#include <optional>

namespace brevio {

class HoverButtonEffect;

// What one key press means to the field while it records.
struct DictationKeyOutcome {
  enum class Kind { record, reject, finish, ignore };
  Kind kind = Kind::ignore;
  std::optional<DictationKey> key;  // with record
};

// A press (or release) of the X keysym: a modifier of the table (Ctrl, Alt,
// AltGr or Super, left or right) or F1 to F20 is recorded, a preset's keys
// as the preset; Escape ends without a change; Shift and every ordinary key
// are refused; releases, Caps Lock and Num Lock change nothing.
DictationKeyOutcome classifyDictationKeyPress(std::int64_t keysym, bool release);

inline constexpr char kDictationKeyRejection[] =
    "Pick a modifier or function key. A normal key would stop you typing it.";

// The field that shows the dictation key and, once clicked, records the
// next suitable key. It takes every key event of the application while it
// records (reading the X keysym of each); a click outside it, Escape, the
// window losing focus or a recorded key end the recording. It never writes
// the stored key: its owner does, from `recorded`.
class DictationKeyField : public QAbstractButton {
  Q_OBJECT

 public:
  explicit DictationKeyField(const DictationKey& key, QWidget* parent = nullptr);
  ~DictationKeyField() override;

  DictationKey key() const { return m_key; }
  // Shown at once unless a recording runs; then once it ends.
  void setKey(const DictationKey& key);
  bool isRecording() const { return m_recording; }
  void startRecording();
  void stopRecording();
  // What the field shows now.
  QString shownText() const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void recorded(const DictationKey& key);
  void rejected(const QString& reason);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void handleKey(std::int64_t keysym, bool release);

  DictationKey m_key;
  bool m_recording = false;
  std::unique_ptr<HoverButtonEffect> m_hover;
};

}  // namespace brevio
