// Two people on the other side of a call, heard only through the system
// audio: espeak-ng voices of different sex, accent, pitch and speed take
// turns, and each pair must come out as two remote speakers; one voice that
// changes its speed between turns must stay one speaker.
#include "speech/speakers/DiarizationEngine.h"

#include "speech/whisper/SpeechTestSupport.h"
#include "speech/whisper/SpokenAudio.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace brevio {
namespace {

constexpr int kRate = 16000;

struct Voice {
  const char* variant;
  int wordsPerMinute = 150;
  int pitch = 50;  // espeak-ng's own default
};

std::optional<QVector<float>> say(const Voice& voice, const QString& text) {
  QProcess process;
  process.start(QStringLiteral("espeak-ng"),
                {QStringLiteral("-v"), QString::fromLatin1(voice.variant), QStringLiteral("-s"),
                 QString::number(voice.wordsPerMinute), QStringLiteral("-p"), QString::number(voice.pitch),
                 QStringLiteral("--stdout"), text});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return std::nullopt;
  const auto decoded = test::decodeWav(process.readAllStandardOutput());
  if (!decoded) return std::nullopt;
  return test::resampleTo16k(decoded->first, decoded->second);
}

const QStringList kLines = {
    QStringLiteral("Good morning, thanks for making the time to talk about the launch today"),
    QStringLiteral("Morning, I brought the figures from the last two weeks of testing"),
    QStringLiteral("The supplier says the new parts arrive at the end of the month"),
    QStringLiteral("Then we should move the announcement until the parts are here"),
    QStringLiteral("I agree, and we can use the extra time to finish the translations"),
    QStringLiteral("Support also asked for a week to prepare the help pages"),
    QStringLiteral("Let us write that down and send the new plan to everyone tonight"),
    QStringLiteral("Fine, I will draft the message and share it after lunch"),
};

struct Call {
  QVector<float> system;
  QVector<TranscriptionResult> transcript;
};

// One recognized turn from `start` to `end`, its words spread evenly.
TranscriptionResult turn(const QString& line, double start, double end) {
  const QStringList words = line.split(QLatin1Char(' '));
  RecognizedSegment segment;
  segment.text = QLatin1Char(' ') + line;
  segment.start = start;
  segment.end = end;
  const double step = (end - start) / double(words.size());
  for (qsizetype w = 0; w < words.size(); ++w)
    segment.words.append(
        {QLatin1Char(' ') + words[w], start + step * double(w), start + step * double(w + 1), 0.9f});
  TranscriptionResult result;
  result.text = segment.text;
  result.segments = {segment};
  return result;
}

// The two voices read the lines in turn with a short pause between turns,
// into the system track alone; the recognizer's word timings are spread
// evenly over each turn's voiced span.
std::optional<Call> call(const Voice& first, const Voice& second) {
  Call call;
  double at = 0.5;
  for (qsizetype i = 0; i < kLines.size(); ++i) {
    const auto samples = say(i % 2 ? second : first, kLines[i]);
    if (!samples) return std::nullopt;
    qsizetype from = 0, to = samples->size();
    while (from < to && std::abs((*samples)[from]) < 0.01f) ++from;
    while (to > from && std::abs((*samples)[to - 1]) < 0.01f) --to;
    const auto offset = qsizetype(at * kRate);
    call.system.resize(offset + (to - from) + kRate, 0.0f);
    std::copy(samples->begin() + from, samples->begin() + to, call.system.begin() + offset);
    const double end = at + double(to - from) / kRate;
    call.transcript.append(turn(kLines[i], at, end));
    at = end + 0.7;
  }
  return call;
}

// How a long call's turns are read: the same four lines again and again,
// each coming back word for word; all the lines, each pass of them a little
// faster, so no stretch comes back the same; or ever new sentences.
enum class Reading { OnceTrimmed, FourLinesRepeated, AllLinesFaster, NewSentences };

// Sentence `k` of a call that never says the same thing twice.
QString newSentence(qsizetype k) {
  static const QStringList who = {"The new supplier", "Our support team", "Everyone in marketing",
                                  "The finance group", "My manager", "A customer from Berlin",
                                  "The design review", "Our biggest partner"};
  static const QStringList did = {"asked about", "could not find", "wants to change", "will present",
                                  "is worried about", "already approved", "has questions on"};
  static const QStringList what = {"the delivery schedule for spring", "the budget for the next quarter",
                                   "the help pages and the videos", "the price of the larger model",
                                   "a version for schools", "the contract we signed in June",
                                   "the survey results from last week", "the travel plans for the fair",
                                   "the hiring of two engineers"};
  return who[k % who.size()] + QLatin1Char(' ') + did[(k / 3) % did.size()] + QLatin1Char(' ') +
         what[(k * 7 / 5) % what.size()] + QLatin1Char('.');
}

// The voices read in turn, each line as espeak-ng speaks it with its own
// silence at both ends and half a second between turns, for `seconds`.
std::optional<Call> longCall(const Voice& first, const Voice& second, Reading reading, int seconds) {
  QMap<QString, QVector<float>> spoken;
  Call call;
  for (qsizetype i = 0; call.system.size() < qsizetype(seconds) * kRate; ++i) {
    const bool repeated = reading == Reading::FourLinesRepeated;
    const QString line =
        reading == Reading::NewSentences ? newSentence(i) : kLines[i % (repeated ? 4 : kLines.size())];
    Voice voice = i % 2 ? second : first;
    if (reading == Reading::AllLinesFaster) voice.wordsPerMinute += 5 * int(i / kLines.size());
    const QString key = line + QString::number(voice.wordsPerMinute);
    if (!spoken.contains(key)) {
      const auto samples = say(voice, line);
      if (!samples) return std::nullopt;
      spoken.insert(key, *samples);
    }
    const double at = double(call.system.size()) / kRate;
    call.system.append(spoken.value(key));
    call.transcript.append(turn(line, at, double(call.system.size()) / kRate));
    call.system.resize(call.system.size() + kRate / 2, 0.0f);
  }
  return call;
}

// How many remote speakers the finished call's attribution lists.
int remoteSpeakersOf(const Call& call) {
  DiarizationEngine engine;
  const QVector<float> silentMic(call.system.size(), 0.0f);
  auto out = test::launch(engine.attribute(call.transcript, call.system, silentMic, call.system, false));
  test::pumpUntil([&] { return out->done; }, 60000);
  if (!out->done || out->failed()) return -1;
  return out->value->remoteSpeakers;
}

struct Case {
  const char* what;
  Voice first;
  Voice second;
  int speakers;
  Reading reading = Reading::OnceTrimmed;
  int seconds = 0;  // of a long call
};

// espeak-ng 1.51 drops a variant given after "en-gb" ("en-gb+f2" is the
// plain British voice, a man near 103 Hz); "en-gb-x-rp" takes one.
const QList<Case> kToldApart = {
    {"a man and a woman of one accent", {"en-us+m1"}, {"en-us+f3"}, 2},
    {"a British man and a US woman", {"en-gb+m2", 160}, {"en-us+f4", 140}, 2},
    {"a man and a woman at one speed and pitch", {"en+m4", 150, 40}, {"en+f2", 150, 40}, 2},
    {"one man, slow then fast", {"en-us+m3", 130}, {"en-us+m3", 175}, 1},
    {"one woman, slow then fast", {"en-gb-x-rp+f2", 140}, {"en-gb-x-rp+f2", 180}, 1},
    {"a man and a woman repeating four untrimmed lines", {"en-us+m3", 160}, {"en-us+f4", 160}, 2,
     Reading::FourLinesRepeated, 90},
    {"a man and a woman reading on for two minutes", {"en-us+m3", 140}, {"en-us+f4", 140}, 2,
     Reading::AllLinesFaster, 120},
    {"a man and a woman saying new things for five minutes", {"en-us+m3"}, {"en-us+f4"}, 2,
     Reading::NewSentences, 300},
};

// Voices of one sex whose average spectra lie as close as two sentences of
// one voice: two men of near pitch and different accents, one man pitched
// far above the other, two women of different accents. What parts them is
// how each voice's spectrum moves from sound to sound. One voice at two
// speeds, the plain British voice among them, must still stay whole.
const QList<Case> kCloseVoices = {
    {"a US man and the plain British voice", {"en-us+m3", 140}, {"en-gb+f2", 150}, 2},
    {"two men, one pitched high", {"en-us+m3", 150, 30}, {"en-us+m3", 150, 80}, 2},
    {"two women of different accents", {"en-gb-x-rp+f1"}, {"en-us+f5", 170}, 2},
    {"the plain British voice, slow then fast", {"en-gb", 130}, {"en-gb", 175}, 1},
    {"one US man, slow then fast", {"en-us+m1", 140}, {"en-us+m1", 180}, 1},
    {"one US woman, slow then fast", {"en-us+f3", 130}, {"en-us+f3", 170}, 1},
};

void expectSpeakers(const QList<Case>& cases) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  int pairs = 0, pairsApart = 0, singles = 0, singlesWhole = 0;
  for (const Case& c : cases) {
    const auto spoken =
        c.reading == Reading::OnceTrimmed ? call(c.first, c.second) : longCall(c.first, c.second, c.reading, c.seconds);
    ASSERT_TRUE(spoken) << c.what;
    const int found = remoteSpeakersOf(*spoken);
    std::printf("  %-50s %d remote speaker(s)\n", c.what, found);
    EXPECT_EQ(found, c.speakers) << c.what;
    (c.speakers == 2 ? pairs : singles) += 1;
    if (found == c.speakers) (c.speakers == 2 ? pairsApart : singlesWhole) += 1;
  }
  std::printf("pairs told apart: %d of %d; single voices kept whole: %d of %d\n", pairsApart, pairs, singlesWhole,
              singles);
}

TEST(RemoteVoicePairs, DifferentVoicesAreToldApartAndOneVoiceStaysWhole) { expectSpeakers(kToldApart); }

TEST(RemoteVoicePairs, CloseVoicesOfOneSexAreToldApartAndOneVoiceStaysWhole) { expectSpeakers(kCloseVoices); }

// Ten minutes of each voice saying new things: long enough that groups of
// one voice, differing in what was said, must not part as two people do.
const QList<Case> kLongCalls = {
    {"a man and a woman saying new things for ten minutes", {"en-us+m3"}, {"en-us+f4"}, 2,
     Reading::NewSentences, 600},
};

TEST(RemoteVoicePairs, TwoVoicesSayingNewThingsForTenMinutesStayTwo) { expectSpeakers(kLongCalls); }

}  // namespace
}  // namespace brevio
