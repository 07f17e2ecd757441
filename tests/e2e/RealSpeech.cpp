#include "e2e/RealSpeech.h"

#include "e2e/World.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/RealWhisperModel.h"
#include "support/WordErrorRate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace brevio::e2e {
namespace {

// The fewest word edits turning `spoken` into any run of consecutive heard
// words: the run's start and end cost nothing.
qsizetype editsToBestRun(const QStringList& spoken, const QStringList& heard) {
  std::vector<qsizetype> row(size_t(heard.size()) + 1, 0);
  for (qsizetype i = 1; i <= spoken.size(); ++i) {
    qsizetype diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= heard.size(); ++j) {
      const qsizetype above = row[size_t(j)];
      row[size_t(j)] = std::min({diagonal + (spoken[i - 1] == heard[j - 1] ? 0 : 1), above + 1, row[size_t(j - 1)] + 1});
      diagonal = above;
    }
  }
  return *std::min_element(row.begin(), row.end());
}

}  // namespace

namespace {

// Links the published checkpoint in `weights` (empty: it cannot be had, and
// the test has failed saying why) where the app's download leaves `layout`
// below its models folder.
::testing::AssertionResult installCheckpoint(World& world, const QString& weights, const QString& layout) {
  if (weights.isEmpty()) return ::testing::AssertionFailure() << "no published Whisper weights to install";
  const QString folder = world.dataHome() + QStringLiteral("/Brevio/models/models/") + layout;
  if (!QDir().mkpath(folder)) return ::testing::AssertionFailure() << "could not create " << folder.toStdString();
  if (!test::linkWhisperCheckpoint(weights, folder))
    return ::testing::AssertionFailure() << "could not link the published weights into " << folder.toStdString();
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult installRealWhisperBase(World& world) {
  return installCheckpoint(world, test::realWhisperBaseFolder(), QStringLiteral("openai/whisper-base/openai_whisper-base"));
}

::testing::AssertionResult installRealWhisperLarge(World& world) {
  return installCheckpoint(world, test::realWhisperLargeFolder(),
                           QStringLiteral("openai/whisper-large-v3-turbo/openai_whisper-large-v3-v20240930_turbo"));
}

::testing::AssertionResult transcribedWithRealWhisper(const QString& appLog, const QString& variant) {
  if (!appLog.contains(QStringLiteral("whisper pipeline ready for ") + variant))
    return ::testing::AssertionFailure() << "the app never loaded the real model " << variant.toStdString()
                                         << "; its log:\n" << appLog.toStdString();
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
  static const QRegularExpression line(QStringLiteral(R"(^\[(\d+(?::\d\d){1,2})\] ([^:\n]+): (.*)$)"),
                                       QRegularExpression::MultilineOption);
  QList<TranscriptLine> lines;
  for (auto it = line.globalMatch(text.mid(start)); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    int seconds = 0;
    for (const QString& part : match.captured(1).split(u':')) seconds = seconds * 60 + part.toInt();
    lines.append({match.captured(2), match.captured(3), seconds});
  }
  return lines;
}

QString wordsOf(const QList<TranscriptLine>& lines, bool others) {
  QStringList words;
  for (const TranscriptLine& line : lines)
    if ((line.speaker != QStringLiteral("You")) == others) words << line.words;
  return words.join(u' ');
}

double utteranceErrorRate(const QString& utterance, const QString& heard) {
  const QStringList reference = test::scoredWords(utterance);
  if (reference.isEmpty()) return 0.0;
  return double(editsToBestRun(reference, test::scoredWords(heard))) / double(reference.size());
}

}  // namespace brevio::e2e
