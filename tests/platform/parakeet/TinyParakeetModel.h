#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace brevio::parakeet::test {

// Runs make_tiny_parakeet.py with `arguments`; fails the test on an error
// and returns its standard output.
QByteArray runTinyModelScript(const QStringList& arguments);

// Writes a tiny random model to `path` (extra arguments as the script takes them).
void writeTinyParakeet(const QString& path, int seed, const QStringList& extra = {});

// A chirp, a gated tone and a noise floor, at 16 kHz.
std::vector<float> speechLikeSignal(double seconds);

// How the reference holds the encoder layers' matrices: as published, or
// rounded to IEEE halves, as the engine's fp32 paths hold them.
enum class EncoderWeights { asPublished, inHalves };

// Writes the samples as raw float32 and returns the reference's JSON for them.
QJsonObject referenceOf(const QString& model, const std::vector<float>& samples, int jointFrame,
                        EncoderWeights encoder = EncoderWeights::asPublished);

// The numbers of a JSON array, nested arrays flattened row by row.
std::vector<float> flattened(const QJsonValue& value);

}  // namespace brevio::parakeet::test
