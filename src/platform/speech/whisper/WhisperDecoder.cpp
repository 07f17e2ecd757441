#include "platform/speech/whisper/WhisperDecoder.h"

#include "platform/speech/engine/TransformerKernels.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace brevio::whisper {

using engine::logSumExp;

namespace {

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

std::vector<double> logSoftmax(const float* logits, int count) {
  const double shift = logSumExp(logits, count);
  std::vector<double> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = static_cast<double>(logits[i]) - shift;
  return out;
}

void suppress(std::vector<float>& logits, int token) {
  if (token >= 0 && token < static_cast<int>(logits.size())) logits[static_cast<size_t>(token)] = kMinusInfinity;
}

// Without timestamps the text runs on: no timestamp token, and not the
// marker that asks for none, may be sampled.
void suppressTimestamps(std::vector<float>& logits, int timestampBegin, int noTimestamps) {
  suppress(logits, noTimestamps);
  if (timestampBegin >= 0 && timestampBegin < static_cast<int>(logits.size()))
    std::fill(logits.begin() + timestampBegin, logits.end(), kMinusInfinity);
}

// Timestamps come in pairs, never go back, and the first token is a
// timestamp no later than the allowed initial one; when timestamps together
// are likelier than any text token, a timestamp is forced.
void applyTimestampRules(std::vector<float>& logits, const std::vector<int>& sampled, int timestampBegin, int endOfText,
                         int noTimestamps, float maxInitialTimestamp) {
  const int vocabulary = static_cast<int>(logits.size());
  suppress(logits, noTimestamps);
  const size_t n = sampled.size();
  const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= timestampBegin;
  const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= timestampBegin;
  if (lastWasTimestamp) {
    if (penultimateWasTimestamp) {
      std::fill(logits.begin() + timestampBegin, logits.end(), kMinusInfinity);
    } else {
      std::fill(logits.begin(), logits.begin() + endOfText, kMinusInfinity);
    }
  }
  int lastTimestamp = -1;
  for (int token : sampled) {
    if (token >= timestampBegin) lastTimestamp = token;
  }
  if (lastTimestamp >= 0) {
    const int limit = lastWasTimestamp && !penultimateWasTimestamp ? lastTimestamp : lastTimestamp + 1;
    std::fill(logits.begin() + timestampBegin, logits.begin() + std::min(limit, vocabulary), kMinusInfinity);
  }
  if (n == 0) {
    std::fill(logits.begin(), logits.begin() + timestampBegin, kMinusInfinity);
    const int lastAllowed = timestampBegin + static_cast<int>(std::lround(maxInitialTimestamp / kSecondsPerTimestamp));
    if (lastAllowed + 1 < vocabulary) std::fill(logits.begin() + lastAllowed + 1, logits.end(), kMinusInfinity);
  }
  // Both sides are log-probabilities under one softmax, whose normaliser
  // cancels: the logits compare as they are.
  const float highestText =
      timestampBegin > 0 ? *std::max_element(logits.begin(), logits.begin() + timestampBegin) : kMinusInfinity;
  const double timestampMass = logSumExp(logits.data() + timestampBegin, vocabulary - timestampBegin);
  if (timestampMass > highestText) std::fill(logits.begin(), logits.begin() + timestampBegin, kMinusInfinity);
}

int pickToken(const std::vector<float>& logits, float temperature, std::mt19937& random) {
  if (temperature <= 0) return static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  const std::vector<double> logprobs = logSoftmax(logits.data(), static_cast<int>(logits.size()));
  std::vector<double> weights(logprobs.size());
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = std::exp(logprobs[i] / temperature);
  std::discrete_distribution<int> distribution(weights.begin(), weights.end());
  return distribution(random);
}

}  // namespace

float compressionRatio(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return 0;
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<Bytef> out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return 0;
  return static_cast<float>(bytes.size()) / static_cast<float>(size);
}

std::vector<int> startSequence(const WhisperBundle& bundle, const WindowOptions& options) {
  const SpecialTokens& s = bundle.tokenizer->specials();
  const int textPositions = bundle.model.dimensions().textPositions;
  std::vector<int> tokens;
  if (!options.promptTokens.empty() && s.startOfPrevious >= 0) {
    tokens.push_back(s.startOfPrevious);
    const size_t keep = std::min(options.promptTokens.size(), static_cast<size_t>(textPositions / 2 - 1));
    tokens.insert(tokens.end(), options.promptTokens.end() - static_cast<long>(keep), options.promptTokens.end());
  }
  tokens.push_back(s.startOfTranscript);
  if (options.languageToken) {
    tokens.push_back(*options.languageToken);
    tokens.push_back(options.translate && s.translate >= 0 ? s.translate : s.transcribe);
  }
  if (options.withoutTimestamps) tokens.push_back(s.noTimestamps);
  return tokens;
}

DecodedWindow decodeWindow(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                           const WindowOptions& options) {
  const WhisperModel& model = bundle.model;
  const SpecialTokens& s = bundle.tokenizer->specials();
  const int vocabulary = model.dimensions().vocabularySize;
  const std::vector<int> initial = startSequence(bundle, options);
  const int sotIndex = static_cast<int>(std::find(initial.begin(), initial.end(), s.startOfTranscript) - initial.begin());
  const int sampleLength = std::clamp(options.sampleLength, 1, model.dimensions().textPositions / 2);
  const int room = model.dimensions().textPositions - static_cast<int>(initial.size());

  std::vector<int> suppressed = options.suppressTokens;
  suppressed.insert(suppressed.end(), bundle.generation.suppressTokens.begin(), bundle.generation.suppressTokens.end());
  for (int token : {s.transcribe, s.translate, s.startOfTranscript, s.startOfPrevious, s.startOfLm, s.noSpeech})
    suppressed.push_back(token);
  std::vector<int> beginSuppressed(bundle.generation.beginSuppressTokens.begin(), bundle.generation.beginSuppressTokens.end());
  for (int token : bundle.tokenizer->encode(QStringLiteral(" "))) beginSuppressed.push_back(token);
  beginSuppressed.push_back(s.endOfText);

  DecoderCache cache = model.startDecoding(audio);
  // Of the start sequence, only the start of the transcript (for the
  // no-speech probability) and the last token (for the first word) are read.
  const std::vector<float> logits = model.decode(cache, initial, nullptr, DecoderOutput::logits, sotIndex);
  DecodedWindow result;
  result.temperature = options.temperature;
  if (s.noSpeech >= 0) {
    const std::vector<double> atStart = logSoftmax(logits.data(), vocabulary);
    result.noSpeechProb = static_cast<float>(std::exp(atStart[static_cast<size_t>(s.noSpeech)]));
  }
  std::vector<float> last(logits.end() - vocabulary, logits.end());
  std::mt19937 random(options.seed);
  for (int step = 0; step < std::min(sampleLength, room); ++step) {
    if (options.cancelled.isCancelled()) break;
    if (options.suppressBlank && result.tokens.empty())
      for (int token : beginSuppressed) suppress(last, token);
    for (int token : suppressed) suppress(last, token);
    if (options.withoutTimestamps)
      suppressTimestamps(last, s.timestampBegin, s.noTimestamps);
    else
      applyTimestampRules(last, result.tokens, s.timestampBegin, s.endOfText, s.noTimestamps, options.maxInitialTimestamp);
    const int token = pickToken(last, options.temperature, random);
    const double logprob = static_cast<double>(last[static_cast<size_t>(token)]) - logSumExp(last.data(), vocabulary);
    result.sumLogprob += static_cast<float>(logprob);
    if (token == s.endOfText) break;
    result.tokens.push_back(token);
    result.probabilities.push_back(static_cast<float>(std::exp(logprob)));
    if (step + 1 >= std::min(sampleLength, room)) break;
    last = model.decode(cache, {token});
  }
  result.avgLogprob = result.sumLogprob / static_cast<float>(result.tokens.size() + 1);
  result.text = bundle.tokenizer->decode(QVector<int>(result.tokens.begin(), result.tokens.end()));
  result.compressionRatio = compressionRatio(result.text);
  return result;
}

QVector<QPair<QString, float>> languageLogProbabilities(const WhisperBundle& bundle,
                                                        const std::shared_ptr<const CrossKeyValues>& audio,
                                                        float* noSpeech) {
  const SpecialTokens& s = bundle.tokenizer->specials();
  const int vocabulary = bundle.model.dimensions().vocabularySize;
  QVector<QPair<QString, float>> out;
  if (s.languages.isEmpty()) return out;
  DecoderCache cache = bundle.model.startDecoding(audio);
  const std::vector<float> logits = bundle.model.decode(cache, {s.startOfTranscript});
  if (noSpeech && s.noSpeech >= 0 && s.noSpeech < vocabulary)
    *noSpeech = static_cast<float>(std::exp(logSoftmax(logits.data(), vocabulary)[static_cast<size_t>(s.noSpeech)]));
  std::vector<float> languageLogits;
  for (const auto& language : s.languages)
    languageLogits.push_back(language.second < vocabulary ? logits[static_cast<size_t>(language.second)] : kMinusInfinity);
  const std::vector<double> logprobs = logSoftmax(languageLogits.data(), static_cast<int>(languageLogits.size()));
  for (qsizetype i = 0; i < s.languages.size(); ++i)
    out.push_back({s.languages[i].first, static_cast<float>(logprobs[static_cast<size_t>(i)])});
  return out;
}

}  // namespace brevio::whisper
