#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QVector>

#include <cmath>
#include <cstring>
#include <optional>

namespace brevio::test {

// The little-endian value of `width` bytes at `at`, read byte by byte: a
// copy from the array's data makes the compiler warn of a read past the one
// byte an empty array holds, though every caller checked the length.
inline quint32 littleEndianAt(const QByteArray& bytes, qsizetype at, int width) {
  quint32 value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uchar>(bytes.at(at + i));
  return value;
}

// Reads a 16-bit PCM mono WAV image into floats; returns its sample rate.
inline std::optional<std::pair<QVector<float>, int>> decodeWav(const QByteArray& wav) {
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return std::nullopt;
  int rate = 0;
  qsizetype at = 12;
  while (at + 8 <= wav.size()) {
    const QByteArray id = wav.mid(at, 4);
    const quint32 size = littleEndianAt(wav, at + 4, 4);
    const qsizetype body = at + 8;
    // espeak writes an open-ended data chunk to a pipe; take what is there.
    const qsizetype available = std::min<qsizetype>(size, wav.size() - body);
    if (id == "fmt " && available >= 16) {
      const quint32 format = littleEndianAt(wav, body, 2);
      const quint32 channels = littleEndianAt(wav, body + 2, 2);
      const quint32 sampleRate = littleEndianAt(wav, body + 4, 4);
      const quint32 bits = littleEndianAt(wav, body + 14, 2);
      if (format != 1 || channels != 1 || bits != 16) return std::nullopt;
      rate = static_cast<int>(sampleRate);
    } else if (id == "data" && rate > 0) {
      QVector<float> samples(available / 2);
      for (qsizetype i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<qint16>(littleEndianAt(wav, body + 2 * i, 2));
        samples[i] = static_cast<float>(value) / 32768.0f;
      }
      return std::make_pair(samples, rate);
    }
    if (available < static_cast<qsizetype>(size)) break;
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// Windowed-sinc resampling to 16 kHz with a cut-off below the new Nyquist.
inline QVector<float> resampleTo16k(const QVector<float>& input, int rate) {
  if (rate == 16000) return input;
  const double ratio = 16000.0 / rate;
  const double cutoff = std::min(1.0, ratio) * 0.9;
  const int half = 16;
  QVector<float> output(static_cast<qsizetype>(static_cast<double>(input.size()) * ratio));
  for (qsizetype n = 0; n < output.size(); ++n) {
    const double center = static_cast<double>(n) / ratio;
    const qsizetype first = static_cast<qsizetype>(std::floor(center)) - half;
    double sum = 0;
    for (qsizetype k = first; k <= first + 2 * half; ++k) {
      if (k < 0 || k >= input.size()) continue;
      const double x = center - static_cast<double>(k);
      const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x * cutoff) / (M_PI * x * cutoff);
      const double window = 0.5 + 0.5 * std::cos(M_PI * x / (half + 1));
      sum += input[k] * cutoff * sinc * window;
    }
    output[n] = static_cast<float>(sum);
  }
  return output;
}

inline bool canSpeak() { return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty(); }

// The text spoken by espeak-ng (US English, by default a clear voice at a
// slow rate) as 16 kHz mono samples.
inline std::optional<QVector<float>> speak(const QString& text, int wordsPerMinute = 120,
                                           const QString& voice = QStringLiteral("en-us+f2")) {
  QProcess process;
  process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                              QString::number(wordsPerMinute), QStringLiteral("--stdout"), text});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return std::nullopt;
  const auto decoded = decodeWav(process.readAllStandardOutput());
  if (!decoded) return std::nullopt;
  return resampleTo16k(decoded->first, decoded->second);
}

}  // namespace brevio::test
