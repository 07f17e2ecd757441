#include "platform/speech/whisper/WordAlignment.h"

#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace brevio::whisper {

namespace {

constexpr int kMedianWidth = 7;
constexpr double kAlignmentStepsPerSecond = 50.0;  // one encoder position per 20 ms

bool isPunctuation(const QString& text) {
  static const QString kPunctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  return text.size() == 1 && kPunctuation.contains(text[0]);
}

}  // namespace

std::vector<std::pair<int, int>> dynamicTimeWarp(const std::vector<float>& cost, int rows, int columns) {
  const double infinity = std::numeric_limits<double>::infinity();
  const size_t width = static_cast<size_t>(columns) + 1;
  std::vector<double> total((static_cast<size_t>(rows) + 1) * width, infinity);
  std::vector<signed char> trace(total.size(), -1);
  total[0] = 0;
  for (int j = 1; j <= columns; ++j) {
    for (int i = 1; i <= rows; ++i) {
      const double diagonal = total[(i - 1) * width + (j - 1)];
      const double up = total[(i - 1) * width + j];
      const double left = total[i * width + (j - 1)];
      double best = left;
      signed char step = 2;
      if (diagonal < up && diagonal < left) {
        best = diagonal;
        step = 0;
      } else if (up < diagonal && up < left) {
        best = up;
        step = 1;
      }
      total[i * width + j] = cost[static_cast<size_t>(i - 1) * columns + (j - 1)] + best;
      trace[i * width + j] = step;
    }
  }
  for (size_t j = 0; j < width; ++j) trace[j] = 2;
  for (int i = 0; i <= rows; ++i) trace[i * width] = 1;
  std::vector<std::pair<int, int>> path;
  int i = rows;
  int j = columns;
  while (i > 0 || j > 0) {
    path.push_back({i - 1, j - 1});
    const signed char step = trace[i * width + j];
    if (step == 0) {
      --i;
      --j;
    } else if (step == 1) {
      --i;
    } else {
      --j;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

namespace {

// The median of seven values without NaN, by a sorting network: the very
// value std::nth_element picks, a few times sooner, which counts at a
// window's hundred rows of 1,500 frames for each alignment head.
float medianOfSeven(std::array<float, 7> v) {
  constexpr std::array<std::pair<int, int>, 16> kNetwork{{{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6}, {0, 1}, {2, 5},
                                                         {3, 4}, {1, 2}, {4, 6}, {2, 3}, {4, 5}, {1, 2}, {3, 4}, {5, 6}}};
  for (const auto& [a, b] : kNetwork) {
    const float low = std::min(v[size_t(a)], v[size_t(b)]);
    v[size_t(b)] = std::max(v[size_t(a)], v[size_t(b)]);
    v[size_t(a)] = low;
  }
  return v[3];
}

}  // namespace

void medianFilterRows(std::vector<float>& values, int rows, int columns, int width) {
  const int half = width / 2;
  if (columns <= half) return;
  std::vector<float> window(static_cast<size_t>(width));
  std::vector<float> row(static_cast<size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    float* data = values.data() + static_cast<size_t>(r) * columns;
    std::copy(data, data + columns, row.begin());
    const bool byNetwork =
        width == 7 && std::none_of(row.begin(), row.end(), [](float value) { return std::isnan(value); });
    for (int c = 0; c < columns; ++c) {
      for (int k = -half; k <= half; ++k) {
        int source = c + k;
        if (source < 0) source = -source;
        if (source >= columns) source = 2 * (columns - 1) - source;
        window[static_cast<size_t>(k + half)] = row[static_cast<size_t>(source)];
      }
      if (byNetwork) {
        std::array<float, 7> seven{};
        std::copy(window.begin(), window.end(), seven.begin());
        data[c] = medianOfSeven(seven);
        continue;
      }
      std::nth_element(window.begin(), window.begin() + half, window.end());
      data[c] = window[static_cast<size_t>(half)];
    }
  }
}

std::vector<TimedWord> splitIntoWords(const WhisperTokenizer& tokenizer, const std::vector<int>& textTokens) {
  // First join tokens whose bytes only together make whole characters.
  std::vector<std::pair<QString, std::vector<int>>> pieces;
  QByteArray pending;
  std::vector<int> pendingTokens;
  for (int token : textTokens) {
    pending += tokenizer.tokenBytes(token);
    pendingTokens.push_back(token);
    const QString text = QString::fromUtf8(pending);
    if (!text.contains(QChar::ReplacementCharacter) || pending.size() > 64) {
      pieces.push_back({text, pendingTokens});
      pending.clear();
      pendingTokens.clear();
    }
  }
  if (!pendingTokens.empty()) pieces.push_back({QString::fromUtf8(pending), pendingTokens});
  std::vector<TimedWord> words;
  for (auto& [text, tokens] : pieces) {
    const bool special = tokens.front() >= tokenizer.specials().endOfText;
    const bool startsWord = special || text.startsWith(u' ') || isPunctuation(text.trimmed()) || words.empty();
    if (startsWord) {
      words.push_back({text, tokens, 0, 0, 0});
    } else {
      words.back().word += text;
      words.back().tokens.insert(words.back().tokens.end(), tokens.begin(), tokens.end());
    }
  }
  return words;
}

namespace {

// One alignment head's cross-attention over the window's frames: each
// token's row a softmax over the frames, each frame's column standardised
// across the tokens, each row median-filtered.
std::vector<float> headWeights(const std::vector<float>& scores, int rows, int frames, int positions) {
  std::vector<float> weights(static_cast<size_t>(rows) * frames);
  for (int r = 0; r < rows; ++r) {
    const float* in = scores.data() + static_cast<size_t>(r) * positions;
    float* out = weights.data() + static_cast<size_t>(r) * frames;
    const float highest = *std::max_element(in, in + frames);
    double sum = 0;
    for (int c = 0; c < frames; ++c) sum += (out[c] = std::exp(in[c] - highest));
    for (int c = 0; c < frames; ++c) out[c] = static_cast<float>(out[c] / sum);
  }
  for (int c = 0; c < frames; ++c) {
    double mean = 0;
    for (int r = 0; r < rows; ++r) mean += weights[static_cast<size_t>(r) * frames + c];
    mean /= rows;
    double variance = 0;
    for (int r = 0; r < rows; ++r) {
      const double delta = weights[static_cast<size_t>(r) * frames + c] - mean;
      variance += delta * delta;
    }
    const double deviation = std::sqrt(variance / rows);
    for (int r = 0; r < rows; ++r) {
      float& value = weights[static_cast<size_t>(r) * frames + c];
      value = static_cast<float>((value - mean) / deviation);
    }
  }
  medianFilterRows(weights, rows, frames, kMedianWidth);
  return weights;
}

}  // namespace

std::vector<TimedWord> alignWords(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                  const std::vector<int>& startTokens, const std::vector<int>& textTokens,
                                  const std::vector<float>& textProbabilities, int audioFrames) {
  const GenerationSettings& generation = bundle.generation;
  const SpecialTokens& s = bundle.tokenizer->specials();
  if (textTokens.empty() || generation.alignmentHeads.isEmpty()) return {};
  std::vector<int> tokens = startTokens;
  // The warp starts at the no-timestamps row, so each word's start is where
  // the path leaves the token before it.
  const int textStart = static_cast<int>(tokens.size());
  tokens.push_back(s.noTimestamps);
  tokens.insert(tokens.end(), textTokens.begin(), textTokens.end());
  tokens.push_back(s.endOfText);
  const int textPositions = bundle.model.dimensions().textPositions;
  if (static_cast<int>(tokens.size()) > textPositions) return {};

  CrossAttentionCapture capture;
  capture.heads = generation.alignmentHeads;
  DecoderCache cache = bundle.model.startDecoding(audio);
  bundle.model.decode(cache, tokens, &capture, DecoderOutput::attentionOnly);

  const int positions = bundle.model.dimensions().audioPositions;
  const int frames = std::clamp(audioFrames / 2, 1, positions);
  const int rows = static_cast<int>(tokens.size());
  // The heads are weighed apart, each on a thread of the engine's (a fifth
  // of what a window's words cost on one thread), then averaged in order.
  std::vector<std::vector<float>> heads(capture.scores.size());
  engine::parallelFor(static_cast<long>(heads.size()), 1, [&](long begin, long end) {
    for (long h = begin; h < end; ++h)
      heads[static_cast<size_t>(h)] = headWeights(capture.scores[static_cast<size_t>(h)], rows, frames, positions);
  });
  std::vector<float> average(static_cast<size_t>(rows) * frames, 0.0f);
  for (const std::vector<float>& weights : heads)
    for (size_t i = 0; i < average.size(); ++i) average[i] += weights[i] / static_cast<float>(heads.size());
  // The no-timestamps row and the text rows take part in the warp.
  const int alignedRows = rows - textStart - 1;
  std::vector<float> cost(static_cast<size_t>(alignedRows) * frames);
  for (int r = 0; r < alignedRows; ++r)
    for (int c = 0; c < frames; ++c)
      cost[static_cast<size_t>(r) * frames + c] = -average[static_cast<size_t>(r + textStart) * frames + c];
  const std::vector<std::pair<int, int>> path = dynamicTimeWarp(cost, alignedRows, frames);
  // The time of each row is where the path first steps onto it.
  std::vector<double> jumpTimes;
  int previousRow = -1;
  for (const auto& [row, column] : path) {
    if (row != previousRow) jumpTimes.push_back(column / kAlignmentStepsPerSecond);
    previousRow = row;
  }
  std::vector<TimedWord> words = splitIntoWords(*bundle.tokenizer, textTokens);
  size_t boundary = 0;
  for (TimedWord& word : words) {
    const size_t next = boundary + word.tokens.size();
    word.start = jumpTimes[std::min(boundary, jumpTimes.size() - 1)];
    word.end = jumpTimes[std::min(next, jumpTimes.size() - 1)];
    double probability = 0;
    for (size_t t = boundary; t < next && t < textProbabilities.size(); ++t) probability += textProbabilities[t];
    word.probability = static_cast<float>(probability / static_cast<double>(word.tokens.size()));
    boundary = next;
  }
  return words;
}

double medianWordDuration(const std::vector<TimedWord>& words) {
  std::vector<double> durations;
  for (const TimedWord& word : words) {
    if (word.end - word.start != 0) durations.push_back(word.end - word.start);
  }
  if (durations.empty()) return 0;
  std::sort(durations.begin(), durations.end());
  const size_t middle = durations.size() / 2;
  const double median =
      durations.size() % 2 == 1 ? durations[middle] : (durations[middle - 1] + durations[middle]) / 2;
  return std::min(0.7, median);
}

void trimLongWordsAtSentenceEnds(std::vector<TimedWord>& words, double medianDuration) {
  static const QString kSentenceEnds = QStringLiteral(".\u3002!\uFF01?\uFF1F");
  const auto isSentenceEnd = [](const QString& word) { return !word.isEmpty() && kSentenceEnds.contains(word); };
  const double longest = 2 * medianDuration;
  if (medianDuration <= 0) return;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].end - words[i].start <= longest) continue;
    if (isSentenceEnd(words[i].word)) {
      words[i].end = words[i].start + longest;
    } else if (isSentenceEnd(words[i - 1].word)) {
      words[i].start = words[i].end - longest;
    }
  }
}

void mergePunctuation(std::vector<TimedWord>& words) {
  static const QString kOpening = QStringLiteral("\"'\u201C\u00BF([{-");
  static const QString kClosing = QStringLiteral("\"'.\u3002,\uFF0C!\uFF01?\uFF1F:\uFF1A\u201D)]}\u3001");
  if (words.size() < 2) return;
  // Opening marks, from the end, so a run of them joins the same word.
  for (size_t j = words.size() - 1, i = j; i-- > 0;) {
    TimedWord& previous = words[i];
    TimedWord& following = words[j];
    if (previous.word.startsWith(u' ') && kOpening.contains(previous.word.trimmed())) {
      following.word = previous.word + following.word;
      following.tokens.insert(following.tokens.begin(), previous.tokens.begin(), previous.tokens.end());
      previous.word.clear();
      previous.tokens.clear();
    } else {
      j = i;
    }
  }
  // Closing marks, from the start, so a run of them joins the same word.
  for (size_t i = 0, j = 1; j < words.size(); ++j) {
    TimedWord& previous = words[i];
    TimedWord& following = words[j];
    if (!previous.word.endsWith(u' ') && kClosing.contains(following.word)) {
      previous.word += following.word;
      previous.tokens.insert(previous.tokens.end(), following.tokens.begin(), following.tokens.end());
      following.word.clear();
      following.tokens.clear();
    } else {
      i = j;
    }
  }
}

void settleSegmentOnWords(RecognizedSegment& segment, double medianDuration, double& lastSpeech) {
  QVector<RecognizedWord>& words = segment.words;
  if (words.isEmpty()) return;
  const double longest = 2 * medianDuration;
  RecognizedWord& first = words.front();
  const bool afterPause = first.end - lastSpeech > 4 * medianDuration;
  const bool runsLong =
      first.end - first.start > longest || (words.size() > 1 && words[1].end - first.start > 2 * longest);
  if (afterPause && runsLong) {
    if (words.size() > 1 && words[1].end - words[1].start > longest) {
      const double boundary = std::max(words[1].end / 2, words[1].end - longest);
      first.end = boundary;
      words[1].start = boundary;
    }
    first.start = std::max(0.0, first.end - longest);
  }
  if (segment.start < first.end && segment.start - 0.5 > first.start) {
    first.start = std::max(0.0, std::min(first.end - medianDuration, segment.start));
  } else {
    segment.start = first.start;
  }
  RecognizedWord& last = words.back();
  if (segment.end > last.start && segment.end + 0.5 < last.end) {
    last.end = std::max(last.start + medianDuration, segment.end);
  } else {
    segment.end = last.end;
  }
  lastSpeech = segment.end;
}

void keepWordsInSegment(RecognizedSegment& segment) {
  const double from = std::min(segment.start, segment.end);
  const double to = std::max(segment.start, segment.end);
  for (RecognizedWord& word : segment.words) {
    word.start = std::clamp(word.start, from, to);
    word.end = std::clamp(word.end, word.start, to);
  }
}

}  // namespace brevio::whisper
