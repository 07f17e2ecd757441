#include "library/window/LibrarySplash.h"

#include "library/logo/LivelyLogo.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace brevio {

LibrarySplash::LibrarySplash(LibraryState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_ticker(this, [this] {
        if (m_fade) m_fade->setOpacity(m_opacity.value());
        if (m_opacity.isAnimating()) return true;
        // The fade has run out: the splash is done.
        if (m_leaving && !m_faded) {
          m_faded = true;
          hide();
          Q_EMIT faded();
          deleteLater();
        }
        return false;
      }) {
  setObjectName(QStringLiteral("librarySplash"));
  m_logo = new LivelyLogo([](const QWidget* w) { return Theme::secondaryLabel(w); }, {2, 4}, false, std::nullopt, 0,
                          this);
  m_logo->setFixedSize(64, 58);
  waitForFirstScan();
}

QCoro::Task<void> LibrarySplash::waitForFirstScan() {
  QPointer<LibrarySplash> self(this);
  const Milliseconds start = Clock::shared().monotonic();
  while (!m_state.loadedOnce()) {
    auto polling = Clock::shared().sleep(Milliseconds(kPollMs));
    co_await std::move(polling);
    if (!self) co_return;  // the window went away while it waited
  }
  const Milliseconds elapsed = Clock::shared().monotonic() - start;
  if (elapsed < Milliseconds(kMinimumMs)) {
    auto resting = Clock::shared().sleep(Milliseconds(kMinimumMs) - elapsed);
    co_await std::move(resting);
    if (!self) co_return;
  }
  m_state.setSplashVisible(false);
}

void LibrarySplash::leave() {
  if (m_leaving) return;
  m_leaving = true;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The mark fades with the ground it stands on.
  m_fade = new QGraphicsOpacityEffect(this);
  setGraphicsEffect(m_fade);
  m_opacity.animateTo(0, Curve::easeInOut(kFadeSeconds));
  m_ticker.kick();
  update();
}

void LibrarySplash::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_logo->move((width() - m_logo->width()) / 2, (height() - m_logo->height()) / 2);
}

void LibrarySplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), libraryBackgroundColor(this));
}

}  // namespace brevio
