#include "e2e/RealSpeech.h"

#include "e2e/World.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/RealWhisperModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace brevio::e2e {
namespace {

const QStringList kCheckpointFiles = {QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                      QStringLiteral("tokenizer.json"), QStringLiteral("model.safetensors")};

// The fewest edits turning `spoken` into `heard`; with `anywhere`, into any
// run of consecutive heard words (the run's start and end are free).
int editDistance(const QStringList& spoken, const QStringList& heard, bool anywhere) {
  std::vector<int> row(size_t(heard.size()) + 1);
  for (size_t j = 0; j < row.size(); ++j) row[j] = anywhere ? 0 : int(j);
  for (qsizetype i = 1; i <= spoken.size(); ++i) {
    int diagonal = row[0];
    row[0] = int(i);
    for (qsizetype j = 1; j <= heard.size(); ++j) {
      const int above = row[size_t(j)];
      const int substitution = diagonal + (spoken[i - 1] == heard[j - 1] ? 0 : 1);
      row[size_t(j)] = std::min({substitution, above + 1, row[size_t(j - 1)] + 1});
      diagonal = above;
    }
  }
  return anywhere ? *std::min_element(row.begin(), row.end()) : row.back();
}

}  // namespace

::testing::AssertionResult installRealWhisperBase(World& world) {
  const QString weights = test::realWhisperBaseFolder();  // fails the test saying why when absent
  if (weights.isEmpty()) return ::testing::AssertionFailure() << "no published Whisper base weights to install";
  // The layout the app's download leaves below its models folder.
  const QString folder =
      world.dataHome() + QStringLiteral("/Brevio/models/models/openai/whisper-base/openai_whisper-base");
  if (!QDir().mkpath(folder)) return ::testing::AssertionFailure() << "could not create " << folder.toStdString();
  for (const QString& file : kCheckpointFiles)
    if (!QFile::link(QDir(weights).filePath(file), QDir(folder).filePath(file)))
      return ::testing::AssertionFailure() << "could not link " << file.toStdString() << " into " << folder.toStdString();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult transcribedWithRealWhisper(const QString& appLog) {
  if (!appLog.contains(QStringLiteral("whisper pipeline ready for openai_whisper-base")))
    return ::testing::AssertionFailure() << "the app never loaded the real base model; its log:\n" << appLog.toStdString();
  QStringList standIn;
  for (const QString& line : appLog.split(u'\n'))
    if (line.contains(QStringLiteral("pocketsphinx pipeline ready")) || line.contains(QStringLiteral("pocketsphinx stand-in")))
      standIn << line;
  if (!standIn.isEmpty())
    return ::testing::AssertionFailure() << "the stand-in recognizer took part:\n" << standIn.join(u'\n').toStdString();
  return ::testing::AssertionSuccess();
}

bool playVoicePrompt(World& world, const QString& sink, const QString& name) {
  const QString source = QStringLiteral("%1/%2.g722").arg(QLatin1String(test::kPromptFolder), name);
  const QString wav = world.root() + u'/' + QString(name).replace(u'/', u'-') + QStringLiteral(".wav");
  QByteArray output;
  if (world.run(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                           QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("g722"), QStringLiteral("-i"), source, QStringLiteral("-ar"),
                                           QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"), wav},
                &output) != 0) {
    ADD_FAILURE() << "the prompt " << source.toStdString() << " could not be decoded: " << output.toStdString();
    return false;
  }
  if (world.run(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav}, &output, 120000) != 0) {
    ADD_FAILURE() << "paplay failed: " << output.toStdString();
    return false;
  }
  return true;
}

QList<TranscriptLine> transcriptLines(const QString& notePath) {
  QFile file(notePath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  const qsizetype start = text.indexOf(QStringLiteral("## Transcript"));
  if (start < 0) return {};
  static const QRegularExpression line(QStringLiteral(R"(^\[\d+:\d\d(?::\d\d)?\] ([^:\n]+): (.*)$)"),
                                       QRegularExpression::MultilineOption);
  QList<TranscriptLine> lines;
  for (auto it = line.globalMatch(text.mid(start)); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    lines.append({match.captured(1), match.captured(2)});
  }
  return lines;
}

QString wordsOf(const QList<TranscriptLine>& lines, bool others) {
  QStringList words;
  for (const TranscriptLine& line : lines)
    if ((line.speaker != QStringLiteral("You")) == others) words << line.words;
  return words.join(u' ');
}

QStringList comparableWords(const QString& text) {
  QString plain = text.toLower();
  plain.replace(QChar(0x2019), u'\'');
  plain.replace(QRegularExpression(QStringLiteral(R"([^\w'\s]|_)")), QStringLiteral(" "));
  plain.replace(QRegularExpression(QStringLiteral(R"((^|\s)'|'(\s|$))")), QStringLiteral(" "));
  return plain.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
}

double wordErrorRate(const QString& spoken, const QString& heard) {
  const QStringList reference = comparableWords(spoken);
  const QStringList hypothesis = comparableWords(heard);
  if (reference.isEmpty()) return hypothesis.isEmpty() ? 0.0 : 1.0;
  return double(editDistance(reference, hypothesis, false)) / double(reference.size());
}

double utteranceErrorRate(const QString& utterance, const QString& heard) {
  const QStringList reference = comparableWords(utterance);
  if (reference.isEmpty()) return 0.0;
  return double(editDistance(reference, comparableWords(heard), true)) / double(reference.size());
}

}  // namespace brevio::e2e
