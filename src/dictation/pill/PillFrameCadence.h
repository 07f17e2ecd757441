#pragma once

#include "platform/core/Clock.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace brevio {

// The summary line of one run of pill frames (times in seconds, `rate` the
// screen's refresh rate): how many frames over how long, the median and the
// worst gap, and how many gaps were longer than one and a half frame times.
// None for a run of fewer than four frames.
std::optional<QString> pillCadenceLine(const QString& label, const std::vector<double>& times, double rate);

// Times the pill's frames per phase and logs one line per run, so an uneven
// pill can be told from an uneven screen. A run ends when the label changes,
// when a frame comes more than 0.25 s after the one before, or 0.3 s after
// the last frame.
class PillFrameCadence {
 public:
  PillFrameCadence();
  ~PillFrameCadence();

  // One displayed frame under `label` ("listening", "latched", "inserting",
  // "held", or "close" while the pill leaves).
  void record(const QString& label);
  void flush();

 private:
  double nowSeconds() const;

  QString m_label;
  std::vector<double> m_times;
  std::unique_ptr<ClockTimer> m_flush;
};

}  // namespace brevio
