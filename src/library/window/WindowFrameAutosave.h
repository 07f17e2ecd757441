#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace brevio {

class ClockTimer;
class UserDefaults;

// The user-defaults key under which the frame saved as `name` is kept.
QString windowFrameKey(const QString& name);

std::optional<QRect> storedWindowFrame(const UserDefaults& defaults, const QString& name);
void storeWindowFrame(UserDefaults& defaults, const QString& name, const QRect& frame);

// Where a saved frame goes back on the screens there are now (their usable
// areas): on the screen it overlaps most, shrunk to fit it but not below
// `minimum`, and moved inside it. None when it lies on no screen any more (a
// monitor was unplugged), so the caller keeps its own placement.
std::optional<QRect> restoredWindowFrame(const QRect& stored, const QList<QRect>& screens, const QSize& minimum);

// Keeps a top-level window's place and size in the user defaults under a
// name: puts a saved frame back when it is attached, and saves the frame
// once moving or resizing has rested for a moment, when the window hides
// and when the application quits.
class WindowFrameAutosave : public QObject {
  Q_OBJECT

 public:
  WindowFrameAutosave(QWidget& window, QString name, UserDefaults& defaults);
  ~WindowFrameAutosave() override;

  // Puts the saved frame back; false when there is none that fits a screen.
  bool restore();
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleSave();

  QPointer<QWidget> m_window;
  QString m_name;
  UserDefaults& m_defaults;
  std::unique_ptr<ClockTimer> m_pending;
  bool m_restoring = false;
  bool m_shown = false;
};

}  // namespace brevio
