#include "dictation/pill/PillFrameCadence.h"

#include "dictation/DictationLog.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace brevio {

namespace {

constexpr double kLateRun = 0.25;
constexpr Milliseconds kQuietFlush{300};

double refreshRate() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double rate = screen ? screen->refreshRate() : 0;
  return rate > 0 ? rate : 60;
}

}  // namespace

std::optional<QString> pillCadenceLine(const QString& label, const std::vector<double>& times, double rate) {
  const std::size_t n = times.size();
  if (n < 4) return std::nullopt;
  std::vector<double> gaps;
  for (std::size_t i = 0; i + 1 < n; ++i) gaps.push_back((times[i + 1] - times[i]) * 1000);
  const auto worst = std::max_element(gaps.begin(), gaps.end());  // the earliest of equals
  const auto worstIndex = std::size_t(worst - gaps.begin());
  const double worstGap = *worst;
  const long late = std::count_if(gaps.begin(), gaps.end(), [rate](double gap) { return gap > 1500 / rate; });
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  return QStringLiteral("pill frames — %1: %2 frames over %3 ms at %4 Hz, gaps median %5 ms worst %6 ms at +%7 ms, "
                        "%8 over 1.5 frames")
      .arg(label)
      .arg(n)
      .arg((times[n - 1] - times[0]) * 1000, 0, 'f', 0)
      .arg(rate, 0, 'f', 0)
      .arg(median, 0, 'f', 1)
      .arg(worstGap, 0, 'f', 1)
      .arg((times[worstIndex] - times[0]) * 1000, 0, 'f', 0)
      .arg(late);
}

PillFrameCadence::PillFrameCadence() = default;
PillFrameCadence::~PillFrameCadence() = default;

double PillFrameCadence::nowSeconds() const { return double(Clock::shared().monotonic().count()) / 1000.0; }

void PillFrameCadence::record(const QString& label) {
  const double now = nowSeconds();
  if (label != m_label)
    flush();
  else if (!m_times.empty() && now - m_times.back() > kLateRun)
    flush();
  m_label = label;
  m_times.push_back(now);
  m_flush = Clock::shared().schedule(kQuietFlush, [this] { flush(); });
}

void PillFrameCadence::flush() {
  // Ending the pending flush from inside its own callback is allowed.
  m_flush.reset();
  if (const std::optional<QString> line = pillCadenceLine(m_label, m_times, refreshRate())) dictationLog(*line);
  m_times.clear();
}

}  // namespace brevio
