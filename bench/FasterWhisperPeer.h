#pragma once

// faster-whisper, the widely used CPU peer of the final pass, over the
// accuracy benchmark's own clips in the same run: greedy, fp32, with its
// default prompt (the text before each window) or none, on the CTranslate2
// model of the same published weights. Readied
// by bench/peer/faster-whisper-env in a Python environment of the
// benchmark's own; run by bench/peer/faster_whisper_peer.py.
#include "platform/speech/Recognizer.h"

#include <QString>
#include <QVector>

#include <optional>

namespace brevio::bench {

struct PeerTranscript {
  QString language;
  double seconds = 0;  // the peer's own time for the clip
  QVector<RecognizedSegment> segments;  // start, end and text only

  QString text() const;
};

struct PeerRun {
  std::optional<QVector<PeerTranscript>> transcripts;  // one per clip, in order
  QString failure;                                      // why there are none
};

// How the peer prompts each window: with the text decoded before it, its
// default, or with nothing (condition_on_previous_text=False).
enum class PeerPrompt { previousText, none };

// The peer's transcripts of `clips` (16 kHz mono), readying the peer first
// when needed (PyPI is reached then, once). `checkpoint`: "base" or "large"
// (Whisper large-v3-turbo).
PeerRun runFasterWhisper(const QVector<QVector<float>>& clips, PeerPrompt prompt,
                         const QString& checkpoint = QStringLiteral("base"));

}  // namespace brevio::bench
