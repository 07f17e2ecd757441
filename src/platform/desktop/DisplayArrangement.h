#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QScreen;

namespace brevio {

// Tells when the displays or the workspace in view change: a screen added
// or removed, a screen's size or place changed, or another workspace
// (_NET_CURRENT_DESKTOP) shown. Off X11 only the screens are watched. Main
// thread.
class DisplayArrangement : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit DisplayArrangement(QObject* parent = nullptr);
  ~DisplayArrangement() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 Q_SIGNALS:
  void changed();

 private:
  void watchScreen(QScreen* screen);

  unsigned long m_currentDesktopAtom = 0;
};

}  // namespace brevio
