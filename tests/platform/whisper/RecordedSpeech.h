#pragma once

// Audio for the tests that run the published weights: a woman's recorded
// telephone prompts (Debian's asterisk-core-sounds-en-g722, the words of each
// in asterisk-core-sounds-en's list) and pink noise, as 16 kHz mono floats.
#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

namespace brevio::test {

inline constexpr char kPromptFolder[] = "/usr/share/asterisk/sounds/en_US_f_Allison";
inline constexpr char kPromptWords[] = "/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz";

inline std::vector<float> floatsOf(const QByteArray& raw) {
  std::vector<float> samples(static_cast<size_t>(raw.size()) / sizeof(float));
  std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
  return samples;
}

// A tool's output, waited for however long a busy machine takes; empty when
// it is missing or fails.
inline QByteArray runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(-1) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput();
}

// A prompt by name ("basic-pbx-ivr-main"), decoded by ffmpeg; empty when missing.
inline std::vector<float> recordedPrompt(const QString& name) {
  return floatsOf(runTool(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("g722"),
                           QStringLiteral("-i"), QStringLiteral("%1/%2.g722").arg(QLatin1String(kPromptFolder), name),
                           QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"),
                           QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")}));
}

// The words a prompt says, as the list writes them ("name: words"), without
// its bracketed remarks ("(simple tone sound plays)"), which are not spoken;
// empty when missing.
inline QString promptWords(const QString& name) {
  static const QRegularExpression remark(QStringLiteral(R"(\([^)]*\)|\[[^\]]*\])"));
  const QString list = QString::fromUtf8(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), QLatin1String(kPromptWords)}));
  for (const QString& line : list.split(u'\n')) {
    if (line.startsWith(name + QStringLiteral(": "))) return line.mid(name.size() + 2).remove(remark).trimmed();
  }
  return {};
}

// Pink noise from sox at the given level (0 to 1), the same on every run.
inline std::vector<float> pinkNoise(double seconds, double level) {
  return floatsOf(runTool(QStringLiteral("sox"),
                          {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-e"),
                           QStringLiteral("floating-point"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-"),
                           QStringLiteral("synth"), QString::number(seconds), QStringLiteral("pinknoise"),
                           QStringLiteral("vol"), QString::number(level)}));
}

}  // namespace brevio::test
