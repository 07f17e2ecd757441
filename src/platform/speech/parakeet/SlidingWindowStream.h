#pragma once

#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"
#include "platform/speech/parakeet/PieceSpelling.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

namespace brevio::parakeet {

// The audio of one decode of a streaming run: from a little before the
// confirmed text's end (the left context) to the newest sample.
struct StreamWindow {
  qint64 firstSample = 0;  // of the run
  std::vector<float> samples;
  bool finishing = false;
  // Seconds into the samples from which the audio is new to the decodes: a
  // second before the last decode's end (a word cut there gave no token
  // yet), or the window's start.
  double freshFrom = 0;
};

// The bookkeeping of a sliding-window streaming run, without threads: the
// audio still needed, the confirmed and the volatile tokens. Every new
// hypothesis chunk of audio the window since the confirmed end is decoded
// again; the tokens it yields replace the volatile ones. Tokens are
// confirmed at a word start once they lie a right context before the
// window's end, enough audio was heard, two decodes agreed on them and the
// model was sure of them; a window that grew past two chunks confirms what
// lies before its right context regardless, so it never grows without end.
class SlidingWindowStream {
 public:
  SlidingWindowStream(ParakeetStreamConfig config, double frameSeconds, PieceSpelling spelling);

  void append(const QVector<float>& samples);
  // The window to decode now: none until a hypothesis chunk arrived since the
  // last decode, or, when finishing, until anything did.
  std::optional<StreamWindow> nextWindow(bool finishing) const;
  // Takes the tokens decoded from `window` (frames of the window); returns
  // the updates that bring the listener's tokens to the new state, in order.
  QVector<ParakeetStreamUpdate> apply(const StreamWindow& window, std::vector<DecodedToken> heard);
  // Takes the decode of `window` as not made: its new audio held no voice,
  // and a decode would only hear the volatile tokens again. They are
  // confirmed, or the window moves on past the quiet, as such a decode's
  // would; the quiet is never decoded.
  QVector<ParakeetStreamUpdate> applyQuiet(const StreamWindow& window);
  // Confirms the volatile tokens as they stand (the run ends with no new audio).
  QVector<ParakeetStreamUpdate> confirmAll();

  QString confirmedText() const;
  QString volatileText() const;
  // Samples held for later windows.
  qint64 heldSamples() const { return qint64(m_audio.size()); }

 private:
  struct Confirmation {
    size_t count = 0;
    int endFrame = 0;
  };

  QVector<ParakeetStreamUpdate> applyHypothesis(const StreamWindow& window, const std::vector<DecodedToken>& hypothesis);
  Confirmation confirmation(const std::vector<DecodedToken>& hypothesis, qint64 windowEnd) const;
  QVector<ParakeetStreamUpdate> updatesTo(const std::vector<DecodedToken>& hypothesis, size_t confirmed) const;
  void settle(const std::vector<DecodedToken>& hypothesis, Confirmation confirmation);
  ParakeetStreamUpdate update(std::vector<DecodedToken>::const_iterator from,
                              std::vector<DecodedToken>::const_iterator to, int retracted, bool confirmed) const;
  qint64 samplesOf(double seconds) const;

  ParakeetStreamConfig m_config;
  double m_frameSeconds;
  qint64 m_samplesPerFrame;
  PieceSpelling m_spelling;

  std::vector<float> m_audio;
  qint64 m_audioStart = 0;  // the run's sample at m_audio[0]
  qint64 m_decodedUntil = 0;

  std::vector<DecodedToken> m_confirmed;
  std::vector<DecodedToken> m_confirmedTail;
  int m_confirmedEndFrame = 0;
  std::vector<DecodedToken> m_volatile;
};

}  // namespace brevio::parakeet
