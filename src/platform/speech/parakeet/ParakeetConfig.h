#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace brevio::parakeet {

// What the engine needs of a checkpoint's `model_config.yaml`: a log-mel
// front end, a FastConformer encoder with ×8 depthwise-striding
// subsampling and relative-position attention, and a TDT transducer (LSTM
// prediction network, joint with a duration head). Anything else is refused
// when the config is read.
struct ParakeetConfig {
  // Front end.
  int sampleRate = 16000;
  int features = 128;
  int fftSize = 512;
  int windowSamples = 400;
  int hopSamples = 160;
  float preEmphasis = 0.97f;  // 0: none
  // The logarithm of a mel energy e is log(e + guard), or log(max(e, guard))
  // when the guard clamps.
  bool logGuardClamps = false;
  float logGuard = 1.0f / 16777216.0f;  // 2⁻²⁴

  // Encoder.
  int layers = 24;
  int modelWidth = 1024;
  int heads = 8;
  int feedForwardWidth = 4096;
  int convKernel = 9;
  int subsamplingFactor = 8;
  int subsamplingChannels = 256;
  int positionLimit = 5000;
  bool xscaling = false;
  bool useBias = false;

  // Prediction network and joint.
  int predictionWidth = 640;
  int predictionLayers = 2;
  int vocabularySize = 8192;  // without the blank, which is the id after the last piece
  int jointWidth = 640;
  std::vector<int> durations{0, 1, 2, 3, 4};
  int maxSymbols = 10;

  int blank() const { return vocabularySize; }
  int jointOutputs() const { return vocabularySize + 1 + static_cast<int>(durations.size()); }
  // Seconds per encoder frame.
  double frameSeconds() const { return static_cast<double>(hopSamples * subsamplingFactor) / sampleRate; }
};

// Reads and checks the config; throws engine::ModelFileError with a
// sentence naming what the engine does not run.
ParakeetConfig parseParakeetConfig(const QByteArray& yaml);

// Throws engine::ModelFileError saying the config does `what` ("gives 3 as
// the FFT size"), which the engine does not run.
[[noreturn]] void refuseParakeetConfig(const QString& what);
// Refuses an encoder whose shape (layers, widths, heads, kernel, channels,
// position limit) lies outside what the engine runs, whichever file gave it.
void requireRunnableEncoder(const ParakeetConfig& config);

}  // namespace brevio::parakeet
