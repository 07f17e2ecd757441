#pragma once

#include "ui/Animation.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QGraphicsOpacityEffect;

namespace brevio {

class LibraryState;
class LivelyLogo;

// The cover the library window opens under: its background with the lively
// mark, kept for at least 0.6 s and until the vault's first scan has been
// applied, then cleared from the model. Once the model lets it go, leave()
// fades it out over 0.3 s and removes it.
class LibrarySplash : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumMs = 600;
  static constexpr int kPollMs = 50;
  static constexpr double kFadeSeconds = 0.3;

  LibrarySplash(LibraryState& state, QWidget* parent = nullptr);

  LivelyLogo* logo() const { return m_logo; }
  void leave();
  bool leaving() const { return m_leaving; }
  double opacity() const { return m_opacity.value(); }

 Q_SIGNALS:
  // The fade is over; the splash removes itself.
  void faded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> waitForFirstScan();

  LibraryState& m_state;
  LivelyLogo* m_logo = nullptr;
  QGraphicsOpacityEffect* m_fade = nullptr;
  AnimatedValue m_opacity{1};
  FrameTicker m_ticker;
  bool m_leaving = false;
  bool m_faded = false;
};

}  // namespace brevio
