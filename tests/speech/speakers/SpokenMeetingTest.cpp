// Two synthetic voices on the system track and a third on the microphone, as
// in a real call: measures how much speech time attribution gets right and
// whether the live speaker memory knows a voice when it comes back.
#include "speech/speakers/DiarizationEngine.h"
#include "speech/speakers/SpeakerMemoryDriver.h"

#include "audio/LiveChannelWindow.h"
#include "platform/speech/VoiceEmbedding.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "speech/whisper/SpokenAudio.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace brevio {
namespace {

constexpr int kRate = 16000;

struct Voice {
  const char* label;   // the label attribution should give
  const char* variant;  // none for the recorded voice, whose turns name a prompt
  const char* pitch;
  bool onMicrophone;
};

const Voice kAlex{"Speaker 1", "en-us+m3", "35", false};
const Voice kBea{"Speaker 2", "en-gb+f4", "80", false};
const Voice kUser{"You", "en+m1", "55", true};

std::optional<QVector<float>> say(const Voice& voice, const QString& text) {
  if (!voice.variant) {
    const std::vector<float> recorded = test::recordedPrompt(text);
    if (recorded.empty()) return std::nullopt;
    return QVector<float>(recorded.begin(), recorded.end());
  }
  QProcess process;
  process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QString::fromLatin1(voice.variant),
                                              QStringLiteral("-p"), QString::fromLatin1(voice.pitch),
                                              QStringLiteral("-s"), QStringLiteral("150"), QStringLiteral("--stdout"),
                                              text});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return std::nullopt;
  const auto decoded = test::decodeWav(process.readAllStandardOutput());
  if (!decoded) return std::nullopt;
  QVector<float> samples = test::resampleTo16k(decoded->first, decoded->second);
  for (float& s : samples) s *= 0.6f;
  return samples;
}

struct Utterance {
  const Voice* voice;
  double start = 0;  // voiced span in the meeting, seconds
  double end = 0;
  QStringList words;
};

struct Meeting {
  QVector<float> mic, system, mix;
  QList<Utterance> utterances;
  QVector<TranscriptionResult> transcript;
};

// Lays the turns one after another with a pause between them; each turn's
// words are spread evenly over its voiced span, as a recognizer's timings.
std::optional<Meeting> record(const QList<std::pair<const Voice*, QString>>& turns) {
  Meeting meeting;
  double at = 0.5;
  for (const auto& [voice, text] : turns) {
    const auto samples = say(*voice, text);
    if (!samples) return std::nullopt;
    qsizetype first = 0, last = samples->size();
    while (first < last && std::abs((*samples)[first]) < 0.01f) ++first;
    while (last > first && std::abs((*samples)[last - 1]) < 0.01f) --last;
    const auto offset = qsizetype(at * kRate);
    const qsizetype needed = offset + (last - first) + kRate;
    for (QVector<float>* track : {&meeting.mic, &meeting.system}) track->resize(std::max(track->size(), needed));
    QVector<float>& track = voice->onMicrophone ? meeting.mic : meeting.system;
    for (qsizetype i = first; i < last; ++i) track[offset + i - first] += (*samples)[i];
    const QString words = voice->variant ? text : test::promptWords(text);
    if (words.isEmpty()) return std::nullopt;
    Utterance utterance{voice, at, at + double(last - first) / kRate, words.simplified().split(QLatin1Char(' '))};
    RecognizedSegment segment;
    segment.text = QLatin1Char(' ') + utterance.words.join(QLatin1Char(' '));
    segment.start = utterance.start;
    segment.end = utterance.end;
    const double step = (utterance.end - utterance.start) / double(utterance.words.size());
    for (qsizetype w = 0; w < utterance.words.size(); ++w)
      segment.words.append({QLatin1Char(' ') + utterance.words[w], utterance.start + step * double(w),
                            utterance.start + step * double(w + 1), 0.9f});
    TranscriptionResult result;
    result.text = segment.text;
    result.segments = {segment};
    meeting.transcript.append(result);
    meeting.utterances.append(utterance);
    at = utterance.end + 0.6;
  }
  meeting.mix.resize(meeting.mic.size());
  for (qsizetype i = 0; i < meeting.mix.size(); ++i) meeting.mix[i] = meeting.mic[i] + meeting.system[i];
  return meeting;
}

// Share of the speech time whose line names the right speaker.
double correctShare(const Meeting& meeting, const QList<AttributedLine>& lines) {
  double total = 0, correct = 0;
  for (const Utterance& u : meeting.utterances) {
    total += u.end - u.start;
    for (const AttributedLine& line : lines)
      if (line.speaker == QString::fromLatin1(u.voice->label))
        correct += std::max(0.0, std::min(line.end, u.end) - std::max(line.start, u.start));
  }
  return total > 0 ? correct / total : 0;
}

const QList<std::pair<const Voice*, QString>> kFirstMeeting = {
    {&kAlex, "Good morning everyone, thanks for joining the planning call today"},
    {&kBea, "Morning, I have the numbers from last week ready to share"},
    {&kUser, "Great, let us start with the release schedule please"},
    {&kAlex, "The release is on track and the testing finished yesterday"},
    {&kBea, "Support tickets went down by a third after the last update"},
    {&kUser, "That is good news, what about the new onboarding flow"},
    {&kAlex, "We still need two more days for the translations to land"},
    {&kBea, "I can help review the translations this afternoon if needed"},
    {&kAlex, "Thank you, that would really speed things up for us"},
    {&kBea, "No problem, send me the list when you have it ready"},
};

TEST(SpokenMeeting, TwoRemoteVoicesAndTheUserAreToldApart) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  const auto meeting = record(kFirstMeeting);
  ASSERT_TRUE(meeting);
  DiarizationEngine engine;
  auto out = test::launch(engine.attribute(meeting->transcript, meeting->mix, meeting->mic, meeting->system, false));
  test::pumpUntil([&] { return out->done; }, 60000);
  ASSERT_TRUE(out->done && !out->failed()) << out->errorText().toStdString();
  const double share = correctShare(*meeting, out->value->lines);
  std::printf("speech time attributed correctly: %.1f %% (%d remote speakers, %lld lines)\n", share * 100,
              out->value->remoteSpeakers, static_cast<long long>(out->value->lines.size()));
  for (const AttributedLine& line : out->value->lines)
    std::printf("  %6.2f-%6.2f %s: %s\n", line.start, line.end, qPrintable(line.speaker), qPrintable(line.text));
  EXPECT_GE(share, 0.85);
  EXPECT_EQ(out->value->remoteSpeakers, 2);
}

// How an imported file of these turns is told apart: the speakers its lines name.
QSet<QString> importedSpeakers(const QList<std::pair<const Voice*, QString>>& turns, int* remoteSpeakers) {
  const auto meeting = record(turns);
  if (!meeting) {
    ADD_FAILURE() << "the turns could not be spoken";
    return {};
  }
  DiarizationEngine engine;
  auto out = test::launch(engine.attribute(meeting->transcript, meeting->mix, {}, std::nullopt, true));
  test::pumpUntil([&] { return out->done; }, 120000);
  if (!out->done || out->failed()) {
    ADD_FAILURE() << "attribution did not finish: " << out->errorText().toStdString();
    return {};
  }
  QSet<QString> speakers;
  for (const AttributedLine& line : out->value->lines) {
    speakers.insert(line.speaker);
    std::printf("  %6.2f-%6.2f %s: %s\n", line.start, line.end, qPrintable(line.speaker), qPrintable(line.text));
  }
  *remoteSpeakers = out->value->remoteSpeakers;
  return speakers;
}

// An imported file holds every voice in its one track: three voices give
// three speakers.
TEST(SpokenMeeting, AnImportOfThreeVoicesGivesThreeSpeakers) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  const Voice third{"Speaker 3", "en+m1", "55", false};
  QList<std::pair<const Voice*, QString>> turns;
  for (const auto& [voice, text] : kFirstMeeting) turns.append({voice == &kUser ? &third : voice, text});
  int remote = 0;
  EXPECT_EQ(importedSpeakers(turns, &remote).size(), 3);
  EXPECT_EQ(remote, 3);
}

// A woman's recorded telephone prompts between two synthetic men of near
// pitch (the plain British voice, about 100 Hz, and a US one): a real voice
// moves through more sounds and levels than espeak-ng's, and must neither
// split into several speakers nor let the two men join. The US man is a
// voice variant: espeak-ng's plain "en-us" and "en-gb" share one voice (the
// same formants and pitch) and differ only in their phonemes and stress.
const Voice kBritish{"Speaker 1", "en-gb+f2", "50", false};
const Voice kRecorded{"Speaker 2", nullptr, nullptr, false};
const Voice kAmerican{"Speaker 3", "en-us+m3", "50", false};

const QList<std::pair<const Voice*, QString>> kRecordedAmongSynthetic = {
    {&kBritish, "Good morning, I wanted to go over the support calls from last week"},
    {&kRecorded, "tt-allbusy"},
    {&kAmerican, "We had more calls than usual because the new release changed the menus"},
    {&kBritish, "Then we should write a short guide and send it to every customer"},
    {&kRecorded, "vm-newuser"},
    {&kAmerican, "I can draft the guide tomorrow and share it before lunch"},
    {&kBritish, "Good, and let us check the numbers again at the end of the month"},
    {&kRecorded, "ss-noservice"},
    {&kAmerican, "Fine, I will put the review in the calendar for everyone"},
    {&kRecorded, "dir-intro"},
};

TEST(SpokenMeeting, AnImportOfARecordedVoiceBetweenTwoSyntheticOnesGivesThreeSpeakers) {
  const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  int remote = 0;
  const QSet<QString> speakers = importedSpeakers(kRecordedAmongSynthetic, &remote);
  EXPECT_EQ(speakers.size(), 3);
  EXPECT_EQ(remote, 3);
}

// The recorded voice alone, prompt after prompt for over a minute, is one speaker.
TEST(SpokenMeeting, AnImportOfTheRecordedVoiceAloneGivesOneSpeaker) {
  const std::string missing = test::missingPrograms({{"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  QList<std::pair<const Voice*, QString>> turns;
  for (const char* prompt : {"basic-pbx-ivr-main", "tt-allbusy", "vm-newuser", "dir-intro", "ss-noservice",
                             "vm-options", "pbx-invalidpark", "cannot-complete-as-dialed"})
    turns.append({&kRecorded, QString::fromLatin1(prompt)});
  int remote = 0;
  const QSet<QString> speakers = importedSpeakers(turns, &remote);
  EXPECT_EQ(speakers.size(), 1);
  EXPECT_EQ(remote, 1);
}

// The same call resumed after a long pause: a meeting long enough to be told
// apart in two windows read from its tracks, where each voice keeps the
// number it got in the first window.
TEST(SpokenMeeting, AMeetingToldApartInWindowsKeepsEachVoicesNumber) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  const auto first = record(kFirstMeeting);
  const auto second = record({{&kBea, "Welcome back, I checked the budget during the break and it holds"},
                              {&kAlex, "Good, then we can go through the open questions from this morning"},
                              {&kUser, "Let us take the translations first and then the release notes"},
                              {&kBea, "The translations are done except for two screens in the settings"},
                              {&kAlex, "I will finish those two screens before the end of the day"}});
  ASSERT_TRUE(first && second);
  // Eleven minutes of silence after the first part, then the second.
  Meeting meeting = *first;
  const double resumeAt = 11 * 60;
  const auto offset = qsizetype(resumeAt * kRate);
  for (QVector<float>* track : {&meeting.mic, &meeting.system, &meeting.mix}) track->resize(offset, 0.0f);
  meeting.mic += second->mic;
  meeting.system += second->system;
  meeting.mix += second->mix;
  for (Utterance u : second->utterances) {
    u.start += resumeAt;
    u.end += resumeAt;
    meeting.utterances.append(u);
  }
  for (TranscriptionResult result : second->transcript) {
    for (RecognizedSegment& segment : result.segments) {
      segment.start += resumeAt;
      segment.end += resumeAt;
      for (RecognizedWord& w : segment.words) {
        w.start += resumeAt;
        w.end += resumeAt;
      }
    }
    meeting.transcript.append(result);
  }
  DiarizationEngine engine;
  auto out = test::launch(engine.attributeTracks(meeting.transcript, trackInMemory(meeting.mix),
                                                 trackInMemory(meeting.mic), trackInMemory(meeting.system), false));
  test::pumpUntil([&] { return out->done; }, 120000);
  ASSERT_TRUE(out->done && !out->failed()) << out->errorText().toStdString();
  const double share = correctShare(meeting, out->value->lines);
  std::printf("speech time attributed correctly over two windows: %.1f %% (%d remote speakers)\n", share * 100,
              out->value->remoteSpeakers);
  for (const AttributedLine& line : out->value->lines)
    std::printf("  %7.2f-%7.2f %s: %s\n", line.start, line.end, qPrintable(line.speaker), qPrintable(line.text));
  EXPECT_GE(share, 0.85);
  EXPECT_EQ(out->value->remoteSpeakers, 2);
}

TEST(SpokenMeeting, LiveSpeakerMemoryKnowsAReturningVoice) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  const auto meeting = record(kFirstMeeting);
  ASSERT_TRUE(meeting);
  auto channels = std::make_shared<LiveChannelWindow>();
  auto labels = std::make_shared<LiveSpeakerLabels>();
  auto embedder = std::make_unique<SpeakerEmbedder>();
  embedder->load(QString());
  SpeakerMemoryDriver driver(channels, labels, std::make_unique<SpeakerRegistry>(0.55f, 0.70f, 3, 0.1f, 60),
                             std::move(embedder), std::nullopt);
  // Feed the meeting in one-second chunks, ticking as the driver would.
  for (qsizetype at = 0; at < meeting->mic.size(); at += kRate) {
    const qsizetype n = std::min<qsizetype>(kRate, meeting->mic.size() - at);
    channels->append(std::span<const float>(meeting->mic.constData() + at, std::size_t(n)),
                     std::span<const float>(meeting->system.constData() + at, std::size_t(n)));
    auto tick = test::launch(driver.tick());
    test::pump(2);
    ASSERT_TRUE(tick->done);
  }
  // Which named voice covers each remote turn.
  QHash<QString, QSet<QString>> namesByVoice;
  int named = 0, remote = 0;
  for (const Utterance& u : meeting->utterances) {
    if (u.voice->onMicrophone) continue;
    ++remote;
    const auto attribution = labels->attribution(u.start, u.end, u.end - u.start);
    std::printf("  %s %.1f-%.1f → %s (share %.2f)\n", u.voice->label, u.start, u.end,
                attribution && attribution->name ? qPrintable(*attribution->name) : "-",
                attribution ? attribution->share : 0.0);
    if (!attribution || !attribution->name) continue;
    ++named;
    namesByVoice[QString::fromLatin1(u.voice->label)].insert(*attribution->name);
  }
  std::printf("remote turns named by the live memory: %d of %d\n", named, remote);
  ASSERT_EQ(namesByVoice.size(), 2);
  // Each voice keeps one name across its returns, and the two names differ.
  EXPECT_EQ(namesByVoice.value("Speaker 1").size(), 1);
  EXPECT_EQ(namesByVoice.value("Speaker 2").size(), 1);
  EXPECT_NE(namesByVoice.value("Speaker 1"), namesByVoice.value("Speaker 2"));
  EXPECT_GE(named, remote - 3);  // the first turns of a voice come before its confirmation
}

// A voice's embedding from another meeting, with other words, lies within the
// registry's join distance of the first meeting's voice and beyond its
// new-voice distance from the other voice.
TEST(SpokenMeeting, TheSameVoiceInALaterMeetingMatches) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  const auto first = record(kFirstMeeting);
  const auto later = record({{&kBea, "Hello again, I looked at the budget over the weekend and it holds up"},
                             {&kAlex, "Welcome back, shall we go through the open questions first"}});
  ASSERT_TRUE(first && later);
  SpeakerEmbedder embedder;
  embedder.load(QString());
  const auto embed = [&](const Meeting& m, const Utterance& u) {
    const auto from = qsizetype(u.start * kRate), to = qsizetype(u.end * kRate);
    return embedder.embedding(std::span<const float>(m.system.constData() + from, std::size_t(to - from)), 0,
                              u.end - u.start);
  };
  QHash<QString, std::vector<std::vector<float>>> byVoice;
  for (const Utterance& u : first->utterances)
    if (!u.voice->onMicrophone)
      if (auto e = embed(*first, u)) byVoice[QString::fromLatin1(u.voice->label)].push_back(*e);
  const auto centroid = [](const std::vector<std::vector<float>>& vs) {
    std::vector<float> sum(vs.front().size(), 0);
    for (const auto& v : vs)
      for (std::size_t i = 0; i < v.size(); ++i) sum[i] += v[i];
    return l2Normalized(sum);
  };
  const auto bea = centroid(byVoice.value("Speaker 2"));
  const auto alex = centroid(byVoice.value("Speaker 1"));
  const auto laterBea = embed(*later, later->utterances[0]);
  ASSERT_TRUE(laterBea);
  const float same = unitDistance(*laterBea, bea);
  const float other = unitDistance(*laterBea, alex);
  std::printf("later meeting's second voice: %.3f from itself, %.3f from the other voice\n", same, other);
  EXPECT_LE(same, 0.55f);
  EXPECT_GE(other, 0.70f);
}

}  // namespace
}  // namespace brevio
