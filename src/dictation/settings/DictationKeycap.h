#pragma once

#include "dictation/settings/DictationKey.h"

#include <QWidget>

namespace brevio {

// A drawn keyboard key showing the dictation key; pressed, it sinks 2 pt and
// loses its shadow.
class DictationKeycap : public QWidget {
  Q_OBJECT

 public:
  explicit DictationKeycap(const DictationKey& key, QWidget* parent = nullptr);
  void setKey(const DictationKey& key);
  void setPressed(bool pressed);
  bool isPressed() const { return m_pressed; }
  QString shownLabel() const;
  QSize sizeHint() const override { return {104, 74}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DictationKey m_key;
  bool m_pressed = false;
};

}  // namespace brevio
