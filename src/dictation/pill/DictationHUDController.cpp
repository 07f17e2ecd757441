#include "dictation/pill/DictationHUDController.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace brevio {

void DictationHUDState::setPhase(Phase phase) {
  if (displayedPhase == phase) return;
  displayedPhase = phase;
  Q_EMIT changed();
}

void DictationHUDState::setLevel(float value) {
  level = value;
  levelAt = QDateTime::currentDateTimeUtc();
  Q_EMIT changed();
}

void DictationHUDState::appendFrames(const std::vector<VoiceFrame>& frames) {
  voiceFrames.insert(voiceFrames.end(), frames.begin(), frames.end());
  if (voiceFrames.size() > 64) voiceFrames.erase(voiceFrames.begin(), voiceFrames.end() - 64);
  if (!frames.empty()) Q_EMIT changed();
}

// A dark capsule with the phase or the message, a level dot while
// listening and a copy button when the held pose offers one.
class DictationPillWindow : public QWidget {
 public:
  explicit DictationPillWindow(DictationHUDState& state)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
        m_state(state) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("dictationPill"));
    setWindowTitle(QStringLiteral("Dictation"));
    connect(&m_state, &DictationHUDState::changed, this, [this] {
      resize(sizeHint());
      update();
    });
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const int text = metrics.horizontalAdvance(label());
    return {std::max(160, text + 56 + (m_state.showsCopy ? 64 : 0)), 40};
  }

  QString label() const {
    if (m_state.displayedPhase == DictationHUDState::Phase::held) return m_state.message.value_or(QString());
    switch (m_state.displayedPhase) {
      case DictationHUDState::Phase::listening: return QStringLiteral("Listening");
      case DictationHUDState::Phase::latched: return QStringLiteral("Hands-free");
      case DictationHUDState::Phase::inserting: return QStringLiteral("Inserting");
      case DictationHUDState::Phase::held: break;
    }
    return {};
  }

  QRect copyButton() const { return {width() - 70, 6, 62, height() - 12}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, QColor(24, 24, 28, 235));
    const bool listening = m_state.displayedPhase == DictationHUDState::Phase::listening ||
                           m_state.displayedPhase == DictationHUDState::Phase::latched;
    if (listening) {
      const double radius = 5 + 6 * std::clamp(double(m_state.level) * 8, 0.0, 1.0);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(235, 72, 72));
      painter.drawEllipse(QPointF(22, height() / 2.0), radius, radius);
    }
    painter.setPen(QColor(245, 245, 247));
    const int left = listening ? 40 : 18;
    QRect textArea(left, 0, width() - left - (m_state.showsCopy ? 76 : 16), height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, label());
    if (m_state.showsCopy) {
      QPainterPath button;
      button.addRoundedRect(QRectF(copyButton()), 12, 12);
      painter.fillPath(button, QColor(70, 70, 78));
      painter.drawText(copyButton(), Qt::AlignCenter, QStringLiteral("Copy"));
    }
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (m_state.showsCopy && copyButton().contains(event->position().toPoint())) {
      if (m_state.onCopy) m_state.onCopy();
      return;
    }
    if (m_state.displayedPhase == DictationHUDState::Phase::latched && m_state.onConfirm) {
      m_state.onConfirm();
      return;
    }
    if (m_state.onTapNotice) m_state.onTapNotice();
  }

 private:
  DictationHUDState& m_state;
};

DictationHUDController::DictationHUDController(QObject* parent) : QObject(parent) {}

DictationHUDController::~DictationHUDController() = default;

QWidget* DictationHUDController::window() const { return m_window.get(); }

void DictationHUDController::ensureWindow() {
  if (!m_window && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    m_window = std::make_unique<DictationPillWindow>(m_state);
}

void DictationHUDController::place(QScreen* screen) {
  if (screen) m_screen = screen;
  QScreen* target = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
  if (!m_window || !target) return;
  m_window->resize(m_window->sizeHint());
  const QRect area = target->availableGeometry();
  m_window->move(area.center().x() - m_window->width() / 2, area.bottom() - m_window->height() - 48);
}

void DictationHUDController::show(QScreen* screen) {
  m_state.message.reset();
  m_state.onScreen = true;
  ensureWindow();
  place(screen);
  if (m_window) m_window->show();
  Q_EMIT m_state.changed();
}

void DictationHUDController::showHeld(const std::optional<QString>& message, bool showsCopy) {
  m_state.message = message;
  m_state.showsCopy = showsCopy;
  m_state.displayedPhase = DictationHUDState::Phase::held;
  m_state.level = 0;
  m_state.levelAt = QDateTime::currentDateTimeUtc();
  m_state.onScreen = true;
  ensureWindow();
  place(nullptr);
  if (m_window) {
    m_window->show();
    m_window->raise();
  }
  Q_EMIT m_state.changed();
}

void DictationHUDController::hide() {
  m_state.onScreen = false;
  m_state.showsCopy = false;
  if (m_window) m_window->hide();
  Q_EMIT m_state.changed();
}

}  // namespace brevio
