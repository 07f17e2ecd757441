#include "speech/whisper/LiveSpeakerLines.h"

#include "SpokenAudio.h"
#include "audio/LiveChannelWindow.h"
#include "platform/core/FeatureSwitch.h"
#include "speech/whisper/SegmentFilter.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QUuid kA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000aa}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000bb}"));

DecidedSegment you(double start, double end, const char* text) {
  return {QString::fromUtf8(text), start, end, true, std::nullopt, QStringLiteral("You"), false};
}
DecidedSegment other(double start, double end, const char* text, std::optional<QUuid> id = kA,
                     std::optional<QString> name = QStringLiteral("Speaker 1"), bool unsure = false) {
  return {QString::fromUtf8(text), start, end, false, id, name, unsure};
}

QList<SegmentGroup> grouped(const QList<DecidedSegment>& segments) {
  QList<SegmentGroup> groups;
  for (const DecidedSegment& s : segments) {
    if (!groups.isEmpty() && groups.last().last().voice() == s.voice())
      groups.last().append(s);
    else
      groups.append({s});
  }
  return groups;
}

QStringList speakersOf(const QList<SegmentGroup>& groups) {
  QStringList out;
  for (const SegmentGroup& g : groups) out.append(lineFor(g)->speaker.value_or(QStringLiteral("-")));
  return out;
}

TEST(LiveSpeakerLines, ShortFragmentsOfAnotherVoiceAreAbsorbed) {
  struct Case {
    const char* what;
    QList<DecidedSegment> segments;
    QStringList speakers;
  };
  const QList<Case> cases = {
      {"two voices", {you(0, 1, "a"), you(1, 2, "b"), other(2, 3, "c"), other(3, 4, "d")}, {"You", "Speaker 1"}},
      {"fragment absorbed", {you(0, 4, "a"), other(4.3, 4.9, "b"), you(5, 8, "c")}, {"You"}},
      {"a full second stays", {you(0, 4, "a"), other(4.2, 5.2, "b"), you(5.3, 8, "c")},
       {"You", "Speaker 1", "You"}},
      {"a long gap stays", {you(0, 4, "a"), other(4.9, 5.1, "b"), you(5.3, 8, "c")}, {"You", "Speaker 1", "You"}},
  };
  for (const Case& c : cases) EXPECT_EQ(speakersOf(mergeShortRuns(grouped(c.segments))), c.speakers) << c.what;
  const auto merged = mergeShortRuns(grouped(cases[1].segments));
  EXPECT_EQ(lineFor(merged.first())->text, QStringLiteral("a b c"));
}

TEST(LiveSpeakerLines, LineTakesTheFirstNameOfItsVoice) {
  const auto unsureLine = lineFor({other(0, 1, "a", kA, std::nullopt), other(1, 2, "b", kA, std::nullopt, true)});
  EXPECT_EQ(unsureLine, (LiveSpeakerLine{std::nullopt, "a b", kA, true, 0.0}));
  const auto namedLine = lineFor({other(0, 1, "a", kA, std::nullopt, true), other(1, 2, "b", kA, QStringLiteral("Dana"))});
  EXPECT_EQ(namedLine, (LiveSpeakerLine{QStringLiteral("Dana"), "a b", kA, false, 0.0}));
  EXPECT_FALSE(lineFor({other(0, 1, "<|endoftext|>")}));
}

TEST(LiveSpeakerLines, RefreshRenamesOnlyNamedLines) {
  LiveSpeakerLabels labels;
  labels.replaceNames({{kA, QStringLiteral("Dana")}});
  const QVector<LiveSpeakerLine> lines = {{QStringLiteral("Speaker 2"), "hi", kA, false, 1.0},
                                          {std::nullopt, "yo", kA, true, 2.0},
                                          {QStringLiteral("Speaker 3"), "ok", kB, false, 3.0}};
  const QVector<LiveSpeakerLine> refreshed = refreshSpeakerNames(lines, &labels);
  EXPECT_EQ(refreshed[0].speaker, QStringLiteral("Dana"));
  EXPECT_EQ(refreshed[1], lines[1]);
  EXPECT_EQ(refreshed[2], lines[2]);
  EXPECT_EQ(refreshSpeakerNames(lines, nullptr), lines);
}

TEST(LiveSpeakerLines, LedgerSettlesNamedVerdictsAndRevisitsRecentOnes) {
  LiveLabelLedger ledger;
  // Named takes a share of 0.6 and a lead of 0.2 over the runner-up.
  const LiveSpeakerLabels::Attribution close{kA, QStringLiteral("Speaker 1"), 0.62, 0.45};
  const LiveSpeakerLabels::Attribution clear{kA, QStringLiteral("Speaker 1"), 0.62, 0.4};
  EXPECT_EQ(ledger.verdict(10, 12, close), (LiveLabelLedger::Verdict{kA, false, true}));
  EXPECT_EQ(ledger.verdict(10, 20, clear), (LiveLabelLedger::Verdict{kA, true, false}));  // recent: decided again
  EXPECT_EQ(ledger.verdict(10, 21, close), (LiveLabelLedger::Verdict{kA, true, false}));  // named: kept
  EXPECT_EQ(ledger.verdict(30, 31, close).named, false);
  EXPECT_EQ(ledger.verdict(30, 46, clear).named, false);  // more than 15 s behind: kept as it was
  EXPECT_EQ(ledger.verdict(50, 51, std::nullopt), (LiveLabelLedger::Verdict{}));
}

TEST(LiveSpeakerLines, UserDecisionIsMemoisedAndSilenceKeepsThePreviousOne) {
  LiveChannelWindow channels;
  channels.beginGeneration();
  std::vector<float> mic(32000, 0), system(32000, 0);
  for (std::size_t i = 0; i < 16000; ++i) mic[i] = (i % 2 ? 0.1f : -0.1f);
  channels.append(mic, system);
  SpeakerMemo memo;
  EXPECT_TRUE(memo.userSpeaks(channels, 0, 1, false));
  EXPECT_TRUE(memo.userSpeaks(channels, 1, 2, true));    // silent: the previous decision
  EXPECT_FALSE(memo.userSpeaks(channels, 1.5f, 2, false));
  channels.append(std::vector<float>(16000, 0), std::vector<float>(16000, 0.2f));
  EXPECT_TRUE(memo.userSpeaks(channels, 1, 2, false));   // memoised
}

// A microphone far quieter than the silence floor (a laptop's, its user
// speaking softly) beside system audio that carried nothing: the sentence is
// the user's even first thing in a window, where no segment came before.
TEST(LiveSpeakerLines, AQuietMicrophoneBesideSilentSystemAudioIsTheUser) {
  const auto square = [](float level) {
    std::vector<float> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? level : -level;
    return samples;
  };
  const std::vector<float> silence(16000, 0);
  LiveChannelWindow quietMic;
  quietMic.append(square(0.0015f), silence);
  EXPECT_TRUE(SpeakerMemo().userSpeaks(quietMic, 0, 1, false));
  LiveChannelWindow quietSystem;
  quietSystem.append(silence, square(0.0015f));
  EXPECT_FALSE(SpeakerMemo().userSpeaks(quietSystem, 0, 1, true));
  LiveChannelWindow nothing;
  nothing.append(silence, silence);
  EXPECT_TRUE(SpeakerMemo().userSpeaks(nothing, 0, 1, true));
  EXPECT_FALSE(SpeakerMemo().userSpeaks(nothing, 0, 1, false));
}

TEST(LiveSpeakerLines, WithoutSpeakerMemoryOthersAndYouAreNeverMerged) {
  LiveChannelWindow channels;
  std::vector<float> mic(48000, 0), system(48000, 0);
  for (std::size_t i = 0; i < 16000; ++i) system[i] = (i % 2 ? 0.1f : -0.1f);
  for (std::size_t i = 16000; i < 48000; ++i) mic[i] = (i % 2 ? 0.1f : -0.1f);
  channels.append(mic, system);
  SpeakerMemo memo;
  bool previous = false;
  RecognizedSegment a{0, " hello", 0.0, 0.9, {}, {}, 0, 1, 0};
  RecognizedSegment b{1, " there", 1.0, 1.5, {}, {}, 0, 1, 0};
  RecognizedSegment c{2, " friend", 1.6, 2.9, {}, {}, 0, 1, 0};
  const QVector<LiveSpeakerLine> lines = speakerLines({a, b, c}, channels, memo, nullptr, nullptr, previous);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], (LiveSpeakerLine{QStringLiteral("Others"), "hello", std::nullopt, false, 0.0}));
  EXPECT_EQ(lines[1], (LiveSpeakerLine{QStringLiteral("You"), "there friend", std::nullopt, false, 1.0}));
  EXPECT_TRUE(previous);
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::LiveSpeakers), false);
  EXPECT_TRUE(speakerLines({a}, channels, memo, nullptr, nullptr, previous).isEmpty());
  clearFeatureSwitchEntries();
}


// Two tracks as a call gives them: noise-like speech in stretches of seconds
// on the microphone or on the system audio, silence elsewhere.
struct Stretch {
  double from;
  double to;
  bool microphone;
  float level = 0.05f;  // of the frames, in the word-track table
};
void fillTracks(LiveChannelWindow& channels, double seconds, const QList<Stretch>& stretches) {
  const auto count = std::size_t(seconds * 16000);
  std::vector<float> mic(count, 0), system(count, 0);
  std::uint32_t state = 12345;
  for (const Stretch& s : stretches)
    for (auto i = std::size_t(s.from * 16000); i < std::size_t(s.to * 16000) && i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      (s.microphone ? mic : system)[i] = 0.1f * (float(state >> 8) / float(1 << 24) - 0.5f);
    }
  channels.append(mic, system);
}

QStringList describe(const QVector<LiveSpeakerLine>& lines) {
  QStringList out;
  for (const LiveSpeakerLine& line : lines) out.append(line.speaker.value_or(QStringLiteral("-")) + ": " + line.text);
  return out;
}

// The user's question and the other side's reply 0.8 s later, heard as one
// utterance, were labelled as one speaker (the louder over the whole span).
TEST(LiveSpeakerLines, AnUtteranceSpanningBothTracksIsSplitBetweenTheirSpeakers) {
  LiveChannelWindow channels;
  fillTracks(channels, 5, {{0, 2.2, true}, {3.0, 5.0, false}});
  SpeakerMemo memo;
  bool previous = false;
  const RecognizedSegment heard{0, " did you see the numbers yes they look good now", 0.0, 5.0, {}, {}, 0, 1, 0};
  EXPECT_EQ(describe(speakerLines({heard}, channels, memo, nullptr, nullptr, previous)),
            (QStringList{"You: did you see the numbers", "Others: yes they look good now"}));
  EXPECT_FALSE(previous);

  // With word times each word goes to the turn it was spoken in.
  RecognizedSegment timed{0, " did you see yes", 0.0, 5.0, {}, {}, 0, 1, 0};
  timed.words = {{QStringLiteral(" did"), 0.1, 0.6, 1}, {QStringLiteral(" you"), 0.6, 1.0, 1},
                 {QStringLiteral(" see"), 1.0, 2.1, 1}, {QStringLiteral(" yes"), 3.1, 4.8, 1}};
  SpeakerMemo fresh;
  EXPECT_EQ(describe(speakerLines({timed}, channels, fresh, nullptr, nullptr, previous)),
            (QStringList{"You: did you see", "Others: yes"}));
}

TEST(LiveSpeakerLines, OneSpeakersUtteranceStaysWhole) {
  struct Case {
    const char* what;
    QList<Stretch> stretches;
    QString line;
  };
  const QList<Case> cases = {
      {"the microphone only", {{0, 4, true}}, QStringLiteral("You: one two three four")},
      {"a cough on the other side", {{0, 1.5, true}, {1.6, 2.0, false}, {2.1, 4, true}},
       QStringLiteral("You: one two three four")},
      {"a pause within the other side's turn", {{0, 1.5, false}, {2.3, 4, false}},
       QStringLiteral("Others: one two three four")},
  };
  for (const Case& c : cases) {
    LiveChannelWindow channels;
    fillTracks(channels, 4, c.stretches);
    SpeakerMemo memo;
    bool previous = false;
    const RecognizedSegment heard{0, " one two three four", 0.0, 4.0, {}, {}, 0, 1, 0};
    EXPECT_EQ(describe(speakerLines({heard}, channels, memo, nullptr, nullptr, previous)), QStringList{c.line})
        << c.what;
  }
}

using WordTimes = QList<std::pair<double, double>>;

// A segment of the words at their times, or one word a second from 0 s.
RecognizedSegment timedSegment(const QStringList& words, double start, double end, const WordTimes& times = {}) {
  RecognizedSegment segment{0, QStringLiteral(" ") + words.join(u' '), start, end, {}, {}, 0, 1, 0};
  for (int i = 0; i < words.size(); ++i) {
    const auto [from, to] = times.isEmpty() ? std::pair<double, double>{i, i + 0.9} : times[i];
    segment.words.append({QStringLiteral(" ") + words[i], from, to, 1});
  }
  return segment;
}

// The user's sentence, the other side's reply sounding under the segment's
// tail before its words come in the next segment: the segment as a whole is
// louder on the system audio, its every word on the microphone.
TEST(LiveSpeakerLines, AnotherVoiceUnderTheSegmentsTailLeavesTheUsersSentenceTheirs) {
  LiveChannelWindow channels;
  fillTracks(channels, 8, {{0, 3, true}, {3.2, 8, false}});
  SpeakerMemo memo;
  bool previous = false;
  const RecognizedSegment heard = timedSegment({"send", "it", "today"}, 0.0, 8.0);
  EXPECT_EQ(describe(speakerLines({heard}, channels, memo, nullptr, nullptr, previous)),
            QStringList{"You: send it today"});
  EXPECT_TRUE(previous);
}

// A soft user (far under the silence floor) answering a moment after the
// other side's last word, heard first thing in a new window: the segment's
// time reaches back over that word, its one word lies over the soft voice.
TEST(LiveSpeakerLines, ASoftAnswerRightAfterTheOtherSidesLastWordIsTheUsers) {
  LiveChannelWindow channels;
  std::vector<float> mic(16000 * 3, 0), system(16000 * 3, 0);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < std::size_t(0.3 * 16000); ++i) {
    state = state * 1664525u + 1013904223u;
    system[i] = 0.1f * (float(state >> 8) / float(1 << 24) - 0.5f);
  }
  for (auto i = std::size_t(2.3 * 16000); i < mic.size(); ++i) mic[i] = i % 2 ? 0.001f : -0.001f;
  channels.append(mic, system);
  SpeakerMemo memo;
  bool previous = false;
  const RecognizedSegment heard = timedSegment({"Thanks."}, 0.0, 3.0, {{2.3, 3.0}});
  EXPECT_EQ(describe(speakerLines({heard}, channels, memo, nullptr, nullptr, previous)), QStringList{"You: Thanks."});
}

// Words spread evenly over `from`..`to`, as a voice at an even pace says them.
void sayWords(RecognizedSegment& segment, const QStringList& words, double from, double to) {
  for (int i = 0; i < words.size(); ++i) {
    const double step = (to - from) / double(words.size());
    segment.words.append({QStringLiteral(" ") + words[i], from + i * step, from + (i + 1) * step, 1});
    segment.text += QStringLiteral(" ") + words[i];
  }
}

// A user the microphone hears softly (under the silence floor, as paplay's
// quarter volume gives), answered a second later by the other side at full
// level, heard in one segment, as a busy machine's late live windows hear
// them: the voice measure hears the user's voice on the microphone alone, so
// the sentence is theirs, not the turn of the answer that follows it.
TEST(LiveSpeakerLines, ASoftSentenceAnsweredInTheSameSegmentStaysTheUsers) {
  ASSERT_TRUE(test::canSpeak()) << "espeak-ng is missing; ./scripts/test installs it";
  const auto sentence = test::speak(QStringLiteral("Thanks, and remind Oliver about the shipping costs."), 150,
                                    QStringLiteral("en-us"));
  const auto answer = test::speak(QStringLiteral("He knows already."), 150, QStringLiteral("en-us+f3"));
  ASSERT_TRUE(sentence && answer);
  const float soft = std::pow(0.25f, 3.0f);
  const double sentenceEnd = 0.5 + double(sentence->size()) / 16000;
  const double answerStart = sentenceEnd + 1.0;
  const double answerEnd = answerStart + double(answer->size()) / 16000;
  const auto total = std::size_t((answerEnd + 1.0) * 16000);
  std::vector<float> mic(total, 0), system(total, 0);
  for (qsizetype i = 0; i < sentence->size(); ++i) mic[std::size_t(8000 + i)] = (*sentence)[i] * soft;
  for (qsizetype i = 0; i < answer->size(); ++i) system[std::size_t(answerStart * 16000) + std::size_t(i)] = (*answer)[i];
  // The tracks as a meeting holds them: a first minute of the call before.
  std::vector<float> before(60 * 16000, 0);
  LiveChannelWindow channels;
  channels.append(before, before);
  channels.beginGeneration();
  channels.append(mic, system);
  // Under the floor but for a frame or two, far less than a turn.
  int loud = 0;
  for (const auto& [level, other] : channels.attributionFrames(0.5, sentenceEnd, 16000, 0.1)) loud += level >= kSilentLevel;
  ASSERT_LT(loud, 3) << "the user's voice must lie under the silence floor";

  RecognizedSegment heard{0, {}, 0.3, answerEnd + 0.2, {}, {}, 0, 1, 0};
  sayWords(heard, {"Thanks,", "and", "remind", "Oliver", "about", "the", "shipping", "costs."}, 0.55, sentenceEnd - 0.1);
  sayWords(heard, {"He", "knows", "already."}, answerStart + 0.05, answerEnd - 0.1);
  for (const bool withLabels : {false, true}) {
    LiveSpeakerLabels labels;
    SpeakerMemo memo;
    bool previous = false;
    QStringList speakers;
    for (const LiveSpeakerLine& line :
         speakerLines({heard}, channels, memo, nullptr, withLabels ? &labels : nullptr, previous))
      speakers << line.speaker.value_or(QStringLiteral("-")) + QStringLiteral(": ") + line.text;
    ASSERT_EQ(speakers.size(), 2) << speakers.join(u'\n').toStdString();
    EXPECT_EQ(speakers[0], QStringLiteral("You: Thanks, and remind Oliver about the shipping costs."));
    EXPECT_TRUE(speakers[1].endsWith(QStringLiteral(": He knows already."))) << speakers[1].toStdString();
    EXPECT_FALSE(speakers[1].startsWith(QStringLiteral("You"))) << speakers[1].toStdString();
  }
}

TEST(TrackTurns, EachWordGoesToTheTrackUnderIt) {
  struct Case {
    const char* what;
    QList<Stretch> stretches;  // over 8 s
    QStringList words;
    WordTimes times;  // none: one word a second from 0 s
    QStringList pieces;  // "You:", "Others:" or "?:" and the words
    // Where the voice measure hears a voice on one track alone.
    QList<Stretch> heardAlone = {};
  };
  const QList<Case> cases = {
      {"the microphone alone", {{0, 4, true}}, {"one", "two", "three", "four"}, {}, {"You: one two three four"}},
      {"the microphone alone, the segment's times reaching into the other side's turn",
       {{0, 3, true}, {3.5, 8, false}}, {"one", "two", "three"}, {}, {"You: one two three"}},
      {"the user, then the other side", {{0, 2, true}, {2, 5, false}}, {"one", "two", "three", "four", "five"}, {},
       {"You: one two", "Others: three four five"}},
      {"a word of echo on the other side is no turn",
       {{0, 1.9, true}, {2.2, 2.5, false}, {3, 5, true}}, {"one", "two", "three", "four", "five"}, {},
       {"You: one two three four five"}},
      {"words in silence go with the word before", {{0, 2, false}, {5, 8, true}},
       {"one", "two", "three", "four", "five", "six", "seven"}, {},
       {"Others: one two three four five", "You: six seven"}},
      {"leading words in silence go with the first voiced one", {{3, 6, true}}, {"one", "two", "three", "four", "five"},
       {}, {"You: one two three four five"}},
      {"no voice under any word", {}, {"one", "two"}, {}, {"?: one two"}},
      // A voice under the silence floor, the segment's time reaching back
      // into the other side's last word: the words' own frames decide.
      {"a soft voice after the other side's last word", {{0, 0.3, false}, {2.3, 3.0, true, 0.001f}}, {"thanks"},
       {{2.3, 3.0}}, {"You: thanks"}},
      {"a soft other side after the user's last word", {{0, 0.3, true}, {2.3, 3.0, false, 0.001f}}, {"thanks"},
       {{2.3, 3.0}}, {"Others: thanks"}},
      {"both as soft under the words", {{0, 0.3, false}, {2.3, 3.0, true, 0.001f}, {2.3, 3.0, false, 0.001f}},
       {"thanks"}, {{2.3, 3.0}}, {"?: thanks"}},
      // A recognizer that catches a word or two of each turn, at times a
      // little early: each turn keeps its words, however few.
      {"a few words of each turn", {{0.3, 2.5, true}, {3, 5, false}, {5.5, 8, true}},
       {"you", "do", "talk", "about", "we"},
       {{0.1, 0.3}, {0.4, 0.7}, {3.3, 3.5}, {5.8, 6.1}, {7.0, 7.2}},
       {"You: you do", "Others: talk", "You: about we"}},
      // The recognizer stretches a sentence's last word over the pause after
      // it and into the other side's reply, which sounds longer under it.
      {"a sentence's last word stretched into the reply", {{0, 2.6, true}, {3.2, 8, false}},
       {"made", "public.", "Sure,", "we", "can"},
       {{1.4, 2.0}, {2.0, 4.6}, {4.6, 5.2}, {5.2, 6.0}, {6.0, 7.0}},
       {"You: made public.", "Others: Sure, we can"}},
      // A word that ends no sentence has no pause stretched into it: the
      // other side's first word, begun a little early, is still theirs.
      {"a reply's first word begun a little early", {{0, 2.9, true}, {3.2, 8, false}},
       {"made", "public.", "Sure", "we", "can"},
       {{1.4, 2.0}, {2.0, 2.7}, {2.7, 4.0}, {4.0, 6.0}, {6.0, 7.0}},
       {"You: made public.", "Others: Sure we can"}},
      // A voice under the silence floor that the voice measure hears on its
      // track alone, answered in the same segment: it keeps its own turn.
      {"a soft sentence heard alone on the microphone, then the answer",
       {{0, 3.5, true, 0.002f}, {4.5, 6.5, false}}, {"send", "it", "today", "sure"},
       {{0.2, 1.0}, {1.0, 1.8}, {1.8, 3.3}, {4.6, 5.5}}, {"You: send it today", "Others: sure"}, {{0, 3.5, true}}},
      {"a soft voice heard on both tracks is no turn", {{0, 3.5, true, 0.002f}, {4.5, 6.5, false}},
       {"send", "it", "today", "sure"}, {{0.2, 1.0}, {1.0, 1.8}, {1.8, 3.3}, {4.6, 5.5}}, {"Others: send it today sure"},
       {{0, 3.5, true}, {0, 3.5, false}}},
      {"the voice measure does not overrule the levels above the floor", {{0, 4, true}},
       {"one", "two", "three", "four"}, {}, {"You: one two three four"}, {{0, 4, false}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<float, float>> frames(80, {0.0f, 0.0f});
    for (const Stretch& s : c.stretches)
      for (int i = int(s.from * 10 + 0.5); i < int(s.to * 10 + 0.5); ++i)
        (s.microphone ? frames[std::size_t(i)].first : frames[std::size_t(i)].second) = s.level;
    std::vector<std::optional<bool>> heard(frames.size());
    std::vector<int> tracksHeard(frames.size(), 0);
    for (const Stretch& s : c.heardAlone)
      for (int i = int(s.from * 10 + 0.5); i < int(s.to * 10 + 0.5); ++i) {
        heard[std::size_t(i)] = ++tracksHeard[std::size_t(i)] == 1 ? std::optional<bool>(s.microphone) : std::nullopt;
      }
    const QVector<TrackPiece> pieces =
        piecesByWordTrack(timedSegment(c.words, 0.0, 8.0, c.times), frames, 0.1, heard);
    QStringList got;
    for (const TrackPiece& piece : pieces)
      got << (piece.microphone ? (*piece.microphone ? QStringLiteral("You: ") : QStringLiteral("Others: "))
                               : QStringLiteral("?: ")) +
                 stripSpecialTokens(piece.segment.text);
    EXPECT_EQ(got, c.pieces) << c.what;
    // The pieces cover the segment, end to end.
    ASSERT_FALSE(pieces.isEmpty()) << c.what;
    EXPECT_DOUBLE_EQ(pieces.first().segment.start, 0.0) << c.what;
    EXPECT_DOUBLE_EQ(pieces.last().segment.end, 8.0) << c.what;
    // A piece holds its turn's time, not only its words' (a turn caught as
    // one short word would otherwise pass for a fragment of another voice).
    for (int i = 1; i + 1 < pieces.size(); ++i)
      EXPECT_GE(pieces[i].segment.end - pieces[i].segment.start, 2.0) << c.what;
  }
  RecognizedSegment untimed{0, " one two", 0.0, 2.0, {}, {}, 0, 1, 0};
  EXPECT_TRUE(piecesByWordTrack(untimed, std::vector<std::pair<float, float>>(20, {0.05f, 0.0f}), 0.1).isEmpty());
}

TEST(TrackTurns, TurnsMeetInTheMiddleOfTheQuietBetweenThem) {
  // Frames of 0.1 s: 8 on the microphone, 4 silent, 10 on the system audio, 3 on the microphone (too short).
  std::vector<std::pair<float, float>> frames;
  frames.insert(frames.end(), 8, {0.05f, 0.0f});
  frames.insert(frames.end(), 4, {0.0f, 0.0f});
  frames.insert(frames.end(), 10, {0.001f, 0.04f});
  frames.insert(frames.end(), 3, {0.05f, 0.01f});
  const QVector<TrackTurn> turns = trackTurns(frames, 10.0, 12.5, 0.1);
  ASSERT_EQ(turns.size(), 2);
  EXPECT_TRUE(turns[0].microphone);
  EXPECT_DOUBLE_EQ(turns[0].start, 10.0);
  EXPECT_NEAR(turns[0].end, 11.0, 1e-9);
  EXPECT_FALSE(turns[1].microphone);
  EXPECT_NEAR(turns[1].start, 11.0, 1e-9);
  EXPECT_DOUBLE_EQ(turns[1].end, 12.5);
  EXPECT_NEAR(turns[1].voiced, 1.3, 1e-9);
  EXPECT_TRUE(trackTurns(std::vector<std::pair<float, float>>(20, {0.0f, 0.0f}), 0, 2, 0.1).isEmpty());
}

}  // namespace
}  // namespace brevio
