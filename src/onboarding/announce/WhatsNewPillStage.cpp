#include "onboarding/announce/WhatsNewPillStage.h"

#include "onboarding/announce/WhatsNewArt.h"
#include "platform/core/Clock.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kCycle = 6;
constexpr double kSyllable = 0.19;
constexpr double kRise = 0.03;
constexpr double kDecay = 0.12;
constexpr double kStep = 0.01;
constexpr float kDefaultStillLevel = 0.6f;

const QDateTime& distantFuture() {
  static const QDateTime future(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
  return future;
}

}  // namespace

VoiceFrame WhatsNewLivePill::syntheticFrame(double at) {
  const double c = std::fmod(at, kCycle);
  VoiceFrame frame{at, 0.12f, std::nullopt, 0};
  double start = 0;
  double end = 0;
  if (c >= 0.3 && c < 2.4) {
    start = 0.3;
    end = 2.4;
  } else if (c >= 3.0 && c < 5.2) {
    start = 3.0;
    end = 5.2;
  } else {
    return frame;
  }
  const double s = std::fmod(c - start, kSyllable);
  const double envelope = s < kRise ? s / kRise : std::exp(-(s - kRise) / kDecay);
  frame.level = float(0.45 + 0.4 * envelope);
  if (c >= 4.6 && c < 4.85) {
    frame.hiss = 0.9f;
    return frame;
  }
  frame.pitch = float(0.6 - 0.25 * (c - start) / (end - start) + 0.05 * std::sin(11 * c));
  return frame;
}

WhatsNewLivePill::WhatsNewLivePill(bool still, double scale, std::optional<float> stillLevel, QWidget* parent)
    : QWidget(parent), m_still(still), m_scale(scale), m_stillLevel(stillLevel) {
  setObjectName(QStringLiteral("whatsNewLivePill"));
  setAccessibleName(QStringLiteral("The dictation pill drawing a voice as a weave of dotted lines"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(int(std::round(PillWeave::width * scale)), int(std::round(PillWeave::height * scale)));
  m_state.displayedPhase = DictationHUDState::Phase::listening;
  m_state.onScreen = true;
  connect(&m_state, &DictationHUDState::changed, this, qOverload<>(&QWidget::update));
}

WhatsNewLivePill::~WhatsNewLivePill() = default;

void WhatsNewLivePill::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  drive();
}

void WhatsNewLivePill::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stop();
}

void WhatsNewLivePill::setStill(bool still) {
  if (still == m_still) return;
  m_still = still;
  stop();
  if (isVisible()) drive();
}

void WhatsNewLivePill::stop() { m_ticker.reset(); }

void WhatsNewLivePill::drive() {
  stop();
  if (m_still) {
    m_state.setLevel(m_stillLevel.value_or(kDefaultStillLevel));
    m_state.levelAt = distantFuture();
    return;
  }
  m_time = 0;
  feed();
  // The running time moves by exactly one tick per wake-up, however late the
  // wake-up comes, so the voice never skips or bunches.
  m_ticker = Clock::shared().schedule(Milliseconds(100), [this] { feed(); }, Milliseconds(100));
}

void WhatsNewLivePill::feed() {
  std::vector<VoiceFrame> batch;
  double x = m_time;
  for (; x < m_time + tick - 1e-9; x += kStep) batch.push_back(syntheticFrame(x));
  m_time = x;
  float loudest = 0;
  for (const VoiceFrame& frame : batch) {
    loudest = std::max(loudest, frame.level);
    m_weave.advance(ScopeVoice{frame.level, frame.pitch ? std::optional<double>(*frame.pitch) : std::nullopt,
                               frame.hiss, 0},
                    kStep);
  }
  m_state.appendFrames(batch);
  m_state.setLevel(loudest);
}

void WhatsNewLivePill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = rect();
  QPainterPath capsule;
  capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
  painter.fillPath(capsule, QColor::fromRgbF(0.06f, 0.06f, 0.07f, 0.96f));
  painter.setPen(QPen(QColor(255, 255, 255, 40), 0.5 * m_scale));
  painter.drawPath(capsule);
  painter.setClipPath(capsule);
  painter.translate(-0.5 * m_scale, 0);
  painter.scale(m_scale, m_scale);
  if (m_still) {
    // A frozen weave at the still level.
    PillWeave frozen;
    const double level = m_state.level;
    for (int i = 0; i < 30; ++i) frozen.advance(ScopeVoice{level, 0.5, 0, 0}, 1.0 / 60.0);
    for (const auto& [path, opacity] : PillWeave::dotPaths(frozen.figures(), 1.0)) {
      painter.setOpacity(opacity);
      painter.fillPath(path, Qt::white);
    }
    return;
  }
  for (const auto& [path, opacity] : PillWeave::dotPaths(m_weave.figures(), 1.0)) {
    painter.setOpacity(opacity);
    painter.fillPath(path, Qt::white);
  }
}

WhatsNewPillStage::WhatsNewPillStage(bool reduceMotion, std::optional<float> forcedStill, QWidget* parent)
    : AnnounceStage(parent),
      m_pill(new WhatsNewLivePill(reduceMotion || forcedStill.has_value(), WhatsNewLivePill::stageScale, forcedStill,
                                  this)) {
  setObjectName(QStringLiteral("whatsNewPillStage"));
}

void WhatsNewPillStage::resizeEvent(QResizeEvent* event) {
  AnnounceStage::resizeEvent(event);
  m_pill->move((width() - m_pill->width()) / 2, (height() - m_pill->height()) / 2 - 10);
}

void WhatsNewPillStage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setClipPath(clipPath());
  drawFilling(painter, whatsNewPicture(QStringLiteral("WhatsNewGround")), rect());
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.55));
  QRadialGradient vignette(QRectF(rect()).center(), 300);
  vignette.setColorAt(40.0 / 300.0, Qt::transparent);
  vignette.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.55));
  painter.fillRect(rect(), vignette);
  // The pill's shadow, 7 pt below it.
  const QRectF pill = QRectF(m_pill->geometry()).translated(0, 7);
  for (int i = 0; i < 10; ++i) {
    const double spread = 20.0 * (1.0 - i / 10.0) * 0.5;
    QPainterPath shadow;
    const QRectF r = pill.adjusted(-spread, -spread, spread, spread);
    shadow.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.055));
  }
}

}  // namespace brevio
