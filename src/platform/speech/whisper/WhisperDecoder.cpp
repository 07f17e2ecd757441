#include "platform/speech/whisper/WhisperDecoder.h"

#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/whisper/WindowsStep.h"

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

WindowDecoding::WindowDecoding(const WhisperBundle& bundle, std::shared_ptr<const CrossKeyValues> audio,
                               const WindowOptions& options)
    : m_bundle(bundle), m_options(options), m_random(options.seed) {
  const WhisperModel& model = bundle.model;
  const SpecialTokens& s = bundle.tokenizer->specials();
  const int vocabulary = model.dimensions().vocabularySize;
  const std::vector<int> initial = startSequence(bundle, options);
  const int sotIndex = static_cast<int>(std::find(initial.begin(), initial.end(), s.startOfTranscript) - initial.begin());
  const int sampleLength = std::clamp(options.sampleLength, 1, model.dimensions().textPositions / 2);
  const int room = model.dimensions().textPositions - static_cast<int>(initial.size());
  m_limit = std::min(sampleLength, room);

  m_suppressed = options.suppressTokens;
  m_suppressed.insert(m_suppressed.end(), bundle.generation.suppressTokens.begin(), bundle.generation.suppressTokens.end());
  for (int token : {s.transcribe, s.translate, s.startOfTranscript, s.startOfPrevious, s.startOfLm, s.noSpeech})
    m_suppressed.push_back(token);
  m_beginSuppressed.assign(bundle.generation.beginSuppressTokens.begin(), bundle.generation.beginSuppressTokens.end());
  for (int token : bundle.tokenizer->encode(QStringLiteral(" "))) m_beginSuppressed.push_back(token);
  m_beginSuppressed.push_back(s.endOfText);

  m_cache = model.startDecoding(std::move(audio));
  // Of the start sequence, only the start of the transcript (for the
  // no-speech probability) and the last token (for the first word) are read.
  const std::vector<float> logits = model.decode(m_cache, initial, nullptr, DecoderOutput::logits, sotIndex);
  m_result.temperature = options.temperature;
  if (s.noSpeech >= 0) {
    const std::vector<double> atStart = logSoftmax(logits.data(), vocabulary);
    m_result.noSpeechProb = static_cast<float>(std::exp(atStart[static_cast<size_t>(s.noSpeech)]));
  }
  m_last.assign(logits.end() - vocabulary, logits.end());
}

bool WindowDecoding::chooseNext() {
  if (m_over) return false;
  if (m_step >= m_limit || m_options.cancelled.isCancelled()) {
    m_over = true;
    return false;
  }
  const SpecialTokens& s = m_bundle.tokenizer->specials();
  const int vocabulary = static_cast<int>(m_last.size());
  if (m_options.suppressBlank && m_result.tokens.empty())
    for (int token : m_beginSuppressed) suppress(m_last, token);
  for (int token : m_suppressed) suppress(m_last, token);
  if (m_options.withoutTimestamps)
    suppressTimestamps(m_last, s.timestampBegin, s.noTimestamps);
  else
    applyTimestampRules(m_last, m_result.tokens, s.timestampBegin, s.endOfText, s.noTimestamps,
                        m_options.maxInitialTimestamp);
  const int token = pickToken(m_last, m_options.temperature, m_random);
  const double logprob = static_cast<double>(m_last[static_cast<size_t>(token)]) - logSumExp(m_last.data(), vocabulary);
  m_result.sumLogprob += static_cast<float>(logprob);
  ++m_step;
  if (token == s.endOfText) {
    m_over = true;
    return false;
  }
  m_result.tokens.push_back(token);
  m_result.probabilities.push_back(static_cast<float>(std::exp(logprob)));
  if (m_step >= m_limit) {
    m_over = true;
    return false;
  }
  m_chosen = token;
  return true;
}

void WindowDecoding::take(const float* logits) { std::copy_n(logits, m_last.size(), m_last.begin()); }

DecodedWindow WindowDecoding::finish() {
  m_result.avgLogprob = m_result.sumLogprob / static_cast<float>(m_result.tokens.size() + 1);
  m_result.text = m_bundle.tokenizer->decode(QVector<int>(m_result.tokens.begin(), m_result.tokens.end()));
  m_result.compressionRatio = compressionRatio(m_result.text);
  return std::move(m_result);
}

DecodedWindow decodeWindow(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                           const WindowOptions& options) {
  WindowDecoding decoding(bundle, audio, options);
  engine::TimedThreadChoice threads;
  const std::vector<DecoderCache*> caches{&decoding.cache()};
  while (decoding.chooseNext()) {
    const auto step = [&] { return bundle.model.decode(decoding.cache(), {decoding.chosen()}); };
    decoding.take(stepOnTimedThreads(bundle.model, threads, caches, step).data());
  }
  return decoding.finish();
}

namespace {

// The language log-probabilities read from the logits after the start of
// transcript.
QVector<QPair<QString, float>> languagesOfLogits(const WhisperBundle& bundle, const float* logits, float* noSpeech) {
  const SpecialTokens& s = bundle.tokenizer->specials();
  const int vocabulary = bundle.model.dimensions().vocabularySize;
  QVector<QPair<QString, float>> out;
  if (noSpeech && s.noSpeech >= 0 && s.noSpeech < vocabulary)
    *noSpeech = static_cast<float>(std::exp(logSoftmax(logits, vocabulary)[static_cast<size_t>(s.noSpeech)]));
  std::vector<float> languageLogits;
  for (const auto& language : s.languages)
    languageLogits.push_back(language.second < vocabulary ? logits[static_cast<size_t>(language.second)] : kMinusInfinity);
  const std::vector<double> logprobs = logSoftmax(languageLogits.data(), static_cast<int>(languageLogits.size()));
  for (qsizetype i = 0; i < s.languages.size(); ++i)
    out.push_back({s.languages[i].first, static_cast<float>(logprobs[static_cast<size_t>(i)])});
  return out;
}

}  // namespace

QVector<QPair<QString, float>> languageLogProbabilities(const WhisperBundle& bundle,
                                                        const std::shared_ptr<const CrossKeyValues>& audio,
                                                        float* noSpeech) {
  const SpecialTokens& s = bundle.tokenizer->specials();
  if (s.languages.isEmpty()) return {};
  DecoderCache cache = bundle.model.startDecoding(audio);
  const std::vector<float> logits = bundle.model.decode(cache, {s.startOfTranscript});
  return languagesOfLogits(bundle, logits.data(), noSpeech);
}

std::vector<QVector<QPair<QString, float>>> languageLogProbabilitiesOfEach(
    const WhisperBundle& bundle, const std::vector<std::shared_ptr<const CrossKeyValues>>& audios,
    std::vector<float>* noSpeech) {
  const SpecialTokens& s = bundle.tokenizer->specials();
  if (noSpeech) noSpeech->assign(audios.size(), 0.0f);
  std::vector<QVector<QPair<QString, float>>> out(audios.size());
  if (s.languages.isEmpty() || audios.empty()) return out;
  std::vector<DecoderCache> caches;
  caches.reserve(audios.size());
  for (const auto& audio : audios) caches.push_back(bundle.model.startDecoding(audio));
  std::vector<DecoderCache*> each;
  for (DecoderCache& cache : caches) each.push_back(&cache);
  const std::vector<float> logits =
      bundle.model.decodeEach(each, std::vector<int>(audios.size(), s.startOfTranscript));
  const auto vocabulary = static_cast<size_t>(bundle.model.dimensions().vocabularySize);
  for (size_t i = 0; i < audios.size(); ++i)
    out[i] = languagesOfLogits(bundle, logits.data() + i * vocabulary, noSpeech ? &(*noSpeech)[i] : nullptr);
  return out;
}

}  // namespace brevio::whisper
