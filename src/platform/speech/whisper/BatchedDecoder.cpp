#include "platform/speech/whisper/BatchedDecoder.h"

#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/whisper/WindowsStep.h"

#include <algorithm>
#include <stdexcept>

namespace brevio::whisper {

namespace {

// A place in the batch: which window, which of its attempts, and that
// attempt's decoding.
struct Place {
  size_t window = 0;
  size_t attempt = 0;
  std::unique_ptr<WindowDecoding> decoding;
};

std::unique_ptr<WindowDecoding> startAttempt(const WhisperBundle& bundle, const BatchedWindow& window, size_t attempt) {
  WindowOptions options = window.options;
  options.temperature = window.temperatures[attempt];
  options.seed = window.firstSeed + static_cast<unsigned>(attempt);
  return std::make_unique<WindowDecoding>(bundle, window.audio, options);
}

}  // namespace

std::vector<std::vector<DecodedWindow>> decodeWindowsTogether(const WhisperBundle& bundle,
                                                              const std::vector<BatchedWindow>& windows,
                                                              const FallbackTest& fallsBack, int batchSize) {
  for (const BatchedWindow& window : windows)
    if (window.temperatures.empty()) throw std::invalid_argument("A window to decode needs a temperature.");
  std::vector<std::vector<DecodedWindow>> attempts(windows.size());
  std::vector<Place> places;
  engine::TimedThreadChoice stepThreads;
  size_t next = 0;
  while (true) {
    while (places.size() < static_cast<size_t>(std::max(1, batchSize)) && next < windows.size()) {
      places.push_back({next, 0, startAttempt(bundle, windows[next], 0)});
      ++next;
    }
    if (places.empty()) break;
    std::vector<WindowDecoding*> decodings;
    for (const Place& place : places) decodings.push_back(place.decoding.get());
    stepWindowsTogether(bundle.model, decodings, [&](size_t i) {
      Place& place = places[i];
      const BatchedWindow& window = windows[place.window];
      attempts[place.window].push_back(place.decoding->finish());
      const bool more = place.attempt + 1 < window.temperatures.size() && !window.options.cancelled.isCancelled() &&
                        fallsBack(place.window, attempts[place.window].back());
      // A new attempt has its first logits at hand: it chooses in the next step.
      place.decoding = more ? startAttempt(bundle, window, ++place.attempt) : nullptr;
    }, {}, &stepThreads);
    places.erase(std::remove_if(places.begin(), places.end(), [](const Place& place) { return !place.decoding; }),
                 places.end());
  }
  return attempts;
}

int windowBatchSize(const WhisperModel& model, size_t memoryBytes) {
  const WhisperDimensions& dims = model.dimensions();
  // A window's own reads per step: its keys and values over the audio (the
  // cache of its text is small beside them), in the model's precision.
  const size_t valueBytes = model.keyValuePrecision() == engine::KeyValuePrecision::half ? 2 : 4;
  const size_t own = static_cast<size_t>(dims.decoderLayers) * 2 * dims.audioPositions * dims.modelWidth * valueBytes;
  // And what it holds: those, and its text's own keys and values at their longest.
  const size_t held = own + static_cast<size_t>(dims.decoderLayers) * 2 * dims.textPositions * dims.modelWidth * 4;
  // With the shared reads at a quarter of a window's own, a step for the
  // batch reads less than 1.25 windows' worth per window.
  const size_t wanted = 4 * model.sharedStepBytes() / std::max<size_t>(1, own) + 1;
  const size_t fits = memoryBytes / std::max<size_t>(1, held);
  return static_cast<int>(std::clamp<size_t>(std::min(wanted, fits), 1, engine::kRowsReadTogether - 1));
}

}  // namespace brevio::whisper
