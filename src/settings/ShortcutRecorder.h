#pragma once

#include <QAbstractButton>

#include <memory>
#include <optional>

namespace brevio {

class GlobalShortcuts;
class HoverButtonEffect;

// The field that records the global shortcut kept under a name. It shows the
// combination in a capsule; a click starts recording and the next key pressed
// with Ctrl, Alt or Super becomes the shortcut. Escape stops recording and
// keeps what was there; Backspace or Delete clears the shortcut. While it
// records, the app's own grabs are let go, so the current combination can be
// typed again.
class ShortcutRecorder : public QAbstractButton {
  Q_OBJECT

 public:
  ShortcutRecorder(const QString& name, GlobalShortcuts& shortcuts, QWidget* parent = nullptr);
  ~ShortcutRecorder() override;

  bool isRecording() const { return m_recording; }
  std::optional<QString> shortcut() const;
  // The text the capsule shows.
  QString shownText() const;
  void startRecording();
  void stopRecording();

  QSize sizeHint() const override;

 Q_SIGNALS:
  // Why the last key could not become the shortcut, or empty once one was
  // recorded or cleared.
  void problemChanged(const QString& problem);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void record(const QString& keys);
  void clearShortcut();

  QString m_name;
  GlobalShortcuts& m_shortcuts;
  bool m_recording = false;
  std::unique_ptr<HoverButtonEffect> m_hover;
};

// Portable key text ("Ctrl+Alt+K") for a key press, or none for a press of a
// modifier alone.
std::optional<QString> shortcutText(int key, Qt::KeyboardModifiers modifiers);
// Why a recorded combination cannot be a global shortcut, or none.
std::optional<QString> shortcutProblem(const QString& keys);

}  // namespace brevio
