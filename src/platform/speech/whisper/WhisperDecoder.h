#pragma once

#include "platform/speech/whisper/EncodedWindowMemo.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperTokenizer.h"

#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace brevio::whisper {

inline constexpr double kSecondsPerTimestamp = 0.02;

// What one window's decoding is asked to do.
struct WindowOptions {
  float temperature = 0;
  std::optional<int> languageToken;  // absent for English-only models
  bool translate = false;
  bool withoutTimestamps = false;
  std::vector<int> promptTokens;
  int sampleLength = 224;
  float maxInitialTimestamp = 1.0f;
  bool suppressBlank = true;
  std::vector<int> suppressTokens;  // besides the model's own list
  unsigned seed = 0;                // for sampling at a temperature above 0
  // Checked before each token: a preview stopped at key-up gives the model
  // back within one token, not at the end of its window.
  CancellationToken cancelled;
};

struct DecodedWindow {
  std::vector<int> tokens;           // sampled tokens, end of text excluded
  std::vector<float> probabilities;  // of each sampled token
  float sumLogprob = 0;
  float avgLogprob = 0;
  float noSpeechProb = 0;
  float compressionRatio = 0;
  float temperature = 0;
  QString text;
};

// zlib's ratio of the text's UTF-8 bytes to their compressed size; looping
// output compresses well, so a high ratio means the decoder repeated itself.
float compressionRatio(const QString& text);

// A loaded model with the tokenizer and settings decoding needs.
struct WhisperBundle {
  WhisperModel model;
  std::unique_ptr<WhisperTokenizer> tokenizer;
  GenerationSettings generation;
  std::shared_ptr<EncodedWindowMemo> lastEncoding = std::make_shared<EncodedWindowMemo>();
};

// The token sequence a window starts with: [previous-text marker, prompt…,]
// start of transcript, language, task[, no timestamps].
std::vector<int> startSequence(const WhisperBundle& bundle, const WindowOptions& options);

// One window's decoding, a token at a time: the start sequence is fed when
// it is made; then each chosen token is fed by its owner (alone, or in a
// step with other windows' tokens) and its logits taken back. Greedy at
// temperature 0, sampled above it, under the timestamp rules and
// suppressions; over at the end of text, at the sample length or when
// cancelled.
class WindowDecoding {
 public:
  WindowDecoding(const WhisperBundle& bundle, std::shared_ptr<const CrossKeyValues> audio, const WindowOptions& options);

  // Chooses the next token from the logits at hand; false once the text is
  // over, and then no token is to be fed.
  bool chooseNext();
  int chosen() const { return m_chosen; }
  DecoderCache& cache() { return m_cache; }
  // The logits, [vocab], of the chosen token once fed.
  void take(const float* logits);
  // The window's reading; called once, when chooseNext() said the text is over.
  DecodedWindow finish();

 private:
  const WhisperBundle& m_bundle;
  WindowOptions m_options;
  std::mt19937 m_random;
  std::vector<int> m_suppressed, m_beginSuppressed;
  DecoderCache m_cache;
  std::vector<float> m_last;
  DecodedWindow m_result;
  int m_limit = 0;
  int m_step = 0;
  int m_chosen = -1;
  bool m_over = false;
};

// Decodes one encoded window one token at a time (greedy at temperature 0,
// sampled above it) under the timestamp rules and suppressions.
DecodedWindow decodeWindow(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                           const WindowOptions& options);

// Log-probabilities of each language token after the start of transcript;
// `noSpeech`, when given, gets the no-speech probability read at the same place.
QVector<QPair<QString, float>> languageLogProbabilities(const WhisperBundle& bundle,
                                                        const std::shared_ptr<const CrossKeyValues>& audio,
                                                        float* noSpeech = nullptr);

// The same for several encoded windows at once, their start of transcript
// fed through one decoder step (WhisperModel::decodeEach), so that the step
// reads the decoder's weights once for all: [windows], each what the reading
// of its window alone gives (bit for bit on 16-bit decoder weights); each
// window's no-speech probability into `noSpeech`, when given.
std::vector<QVector<QPair<QString, float>>> languageLogProbabilitiesOfEach(
    const WhisperBundle& bundle, const std::vector<std::shared_ptr<const CrossKeyValues>>& audios,
    std::vector<float>* noSpeech = nullptr);

}  // namespace brevio::whisper
