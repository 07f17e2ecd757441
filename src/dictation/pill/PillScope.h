#pragma once

#include "audio/MicVoiceRing.h"
#include "dictation/pill/ScopeVoiceTracker.h"
#include "ui/PillWeave.h"

#include <QDateTime>
#include <QList>
#include <QRectF>

#include <optional>
#include <vector>

namespace brevio {

// What the voice scope draws in one frame: the weave's figures with a fade,
// and while a take settles the settle time that places the dotted line.
struct PillScopeWeave {
  QList<PillWeave::Figure> figures;
  double fade = 1;
  std::optional<double> sweep;
  bool operator==(const PillScopeWeave&) const = default;
};
// None draws nothing.
using PillScopeFrame = std::optional<PillScopeWeave>;

// Only the dotted line, as it looks 0.9 s into a settle.
const PillScopeWeave& settledScopeFrame();

// One dot of the settle line, in the scope's 64 x 35 box.
struct SweepDot {
  QRectF bounds;
  double opacity = 0;
};

// The scope's animation state: the weave and how much settling it has had.
struct PillScope {
  double settleT = 0;
  PillWeave weave;

  PillScopeWeave settleFrame() const;
  static PillScopeWeave stillFrame(double level);
  static QList<SweepDot> sweepDots(double sweep, double halfSpan, double weight);
};

// Steps a scope once per drawn frame of the small scope in the meeting
// panel, from the recording's voice frames or, without them, its level.
class MiniScopeDriver {
 public:
  PillScopeWeave frame(const QDateTime& now, const std::vector<VoiceFrame>& frames, float level);

 private:
  PillScope m_scope;
  ScopeVoiceTracker m_voice;
  ScopeVoice m_heard;
  std::optional<QDateTime> m_last;
};

}  // namespace brevio
