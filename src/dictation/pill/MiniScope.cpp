#include "dictation/pill/MiniScope.h"

#include "panel/BrevioModel.h"
#include "ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

constexpr double kScale = 0.46875;
constexpr int kSurfaceWidth = 42;
constexpr int kSlotWidth = 30;
constexpr int kHeight = 20;
constexpr Milliseconds kStepInterval{33};  // at most 30 frames a second
constexpr int kPoints = 49;

struct StrandLook {
  int number;
  double opacity;
  double lineWidth;
};
constexpr StrandLook kStrands[] = {{1, 0.45, 0.55}, {3, 0.95, 0.85}, {5, 0.45, 0.55}};

const PillScopeFrame& idleFrame() {
  static const PillScopeFrame frame = PillScope::stillFrame(0);
  return frame;
}

}  // namespace

QList<MiniScopeStrand> miniScopeStrands(const PillScopeFrame& frame, QSizeF size, double scale) {
  if (!frame || frame->fade <= 0.001 || frame->figures.isEmpty()) return {};
  const PillWeave::Figure& live = frame->figures.last();
  const double ox = (size.width() - PillWeave::width * scale) / 2;
  const double oy = (size.height() - PillWeave::height * scale) / 2;
  const double amp = live.a + 1.6;
  const double spread = 1.5 * live.e + 0.5;
  const double strength = 0.3 * live.es + 0.7;
  const double widen = 0.15 * live.es;
  QList<MiniScopeStrand> strands;
  for (const StrandLook& look : kStrands) {
    const double b = (look.number - 3) / 3.0;
    const double freq = (live.d * b + live.c) * 2 * std::numbers::pi * (84.0 / 59.0);
    const double phase = live.tw * b + (look.number * 5.4 / 7 + (0.12 * b + 1) * live.ph);
    const double sh = live.shift.size() > look.number ? live.shift.at(look.number) : 0;
    MiniScopeStrand strand;
    for (int i = 0; i < kPoints; ++i) {
      const double u = double(i) / (kPoints - 1);
      const double env = std::pow(std::max(std::sin(std::numbers::pi * u), 0.0), 0.7);
      const double y = (env * amp * std::sin(sh + phase + freq * u) + b * spread * env) * live.lift + 17.5;
      strand.points << QPointF((84 * u + 2.5) * scale + ox, y * scale + oy);
    }
    strand.opacity = look.opacity * strength * frame->fade;
    strand.lineWidth = look.lineWidth + widen;
    strand.gradientFrom = 2 * scale + ox;
    strand.gradientTo = 87 * scale + ox;
    strands << strand;
  }
  return strands;
}

MiniScope::MiniScope(const BrevioModel& model, QColor ink, double hPadding, bool active, QWidget* parent)
    : QWidget(parent), m_model(model), m_ink(std::move(ink)), m_active(active) {
  setObjectName(QStringLiteral("miniScope"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QString());
  setFixedWidth(int(std::ceil(kSlotWidth + 2 * hPadding)));
  setMinimumHeight(kHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  m_drawn = m_active ? PillScopeFrame() : idleFrame();
}

MiniScope::~MiniScope() = default;

void MiniScope::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_active || m_steps) return;
  step();
  m_steps = Clock::shared().schedule(kStepInterval, [this] { step(); }, kStepInterval);
}

// Hidden (the panel collapsed, the recording over), nothing runs.
void MiniScope::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_steps.reset();
}

void MiniScope::step() {
  const QList<VoiceFrame>& frames = m_model.voiceFrames();
  m_drawn = m_driver.frame(Clock::shared().now(), std::vector<VoiceFrame>(frames.begin(), frames.end()), m_model.level());
  update();
}

void MiniScope::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The surface is wider than its slot and centred on it.
  const QRectF surface((width() - kSurfaceWidth) / 2.0, 0, kSurfaceWidth, height());
  painter.translate(surface.topLeft());
  QColor ink = m_active ? m_ink : Theme::secondaryLabel(this);
  if (!m_active) ink.setAlphaF(ink.alphaF() * 0.35f);
  for (const MiniScopeStrand& strand : miniScopeStrands(m_drawn, surface.size(), kScale)) {
    QLinearGradient gradient(strand.gradientFrom, 0, strand.gradientTo, 0);
    auto at = [&](double opacity) {
      QColor colour = ink;
      colour.setAlphaF(float(ink.alphaF() * opacity));
      return colour;
    };
    gradient.setColorAt(0, at(0));
    gradient.setColorAt(14.0 / 85.0, at(strand.opacity));
    gradient.setColorAt(71.0 / 85.0, at(strand.opacity));
    gradient.setColorAt(1, at(0));
    QPen pen(QBrush(gradient), strand.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPolyline(strand.points);
  }
}

}  // namespace brevio
