#include "SpeechTestSupport.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "speech/whisper/SpokenLanguage.h"


#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

PipelineHandle buildScripted(ScriptedRecognizer& recognizer) {
  auto built = test::launch(recognizer.buildPipeline(PipelineConfig{}));
  test::pump();
  return *built->value;
}

std::optional<QString> detect(PipelineHandle pipe, qsizetype samples) {
  auto outcome = test::launch(detectSpokenLanguage(QVector<float>(samples, 0.1f), pipe));
  test::pump();
  EXPECT_TRUE(outcome->done);
  return outcome->value.value_or(std::nullopt);
}

TEST(SpokenLanguage, AsksOnlyFromFourSecondsAndOnTheLastThirty) {
  ScriptedRecognizer recognizer;
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("en"), {{QStringLiteral("en"), -0.5f}, {QStringLiteral("de"), -1.2f}}};
  };
  PipelineHandle pipe = buildScripted(recognizer);
  EXPECT_EQ(detect(pipe, 63999), std::nullopt);
  EXPECT_TRUE(recognizer.languageDetections.isEmpty());
  EXPECT_EQ(detect(pipe, 64000), QStringLiteral("en"));
  EXPECT_EQ(detect(pipe, 16000 * 600), QStringLiteral("en"));
  EXPECT_EQ(recognizer.languageDetections, (QVector<qsizetype>{64000, 480000}));
}

TEST(SpokenLanguage, AnswersOnlyWhenConfident) {
  ScriptedRecognizer recognizer;
  PipelineHandle pipe = buildScripted(recognizer);
  // The separately reported language is ignored; the table decides.
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("en"), -0.8f}, {QStringLiteral("de"), -0.9f}}};
  };
  EXPECT_EQ(detect(pipe, 64000), std::nullopt);
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("fr"), -0.1f}, {QStringLiteral("de"), -0.9f}}};
  };
  EXPECT_EQ(detect(pipe, 64000), QStringLiteral("fr"));
  recognizer.languageHandler = {};
  EXPECT_EQ(detect(pipe, 64000), std::nullopt);  // empty table
  recognizer.languageError = QStringLiteral("decoder failed");
  EXPECT_EQ(detect(pipe, 64000), std::nullopt);
}

TEST(SpokenLanguage, LoudestWindowStepsByTenSeconds) {
  QVector<float> samples(720000, 0.0f);
  // Loud only between 32 s and 35 s: only the window starting at 10 s holds it
  // (a start at 20 s would run past the end of 45 s of audio).
  for (qsizetype i = 32 * 16000; i < 35 * 16000; ++i) samples[i] = 0.5f;
  EXPECT_EQ(loudestWindow(samples), (std::optional<SampleRange>(SampleRange{160000, 640000})));
  QVector<float> early(720000, 0.0f);
  for (qsizetype i = 5 * 16000; i < 8 * 16000; ++i) early[i] = 0.5f;
  for (qsizetype i = 33 * 16000; i < 35 * 16000; ++i) early[i] = 0.5f;
  EXPECT_EQ(loudestWindow(early), (std::optional<SampleRange>(SampleRange{0, 480000})));
  EXPECT_EQ(loudestWindow(QVector<float>(720000, 0.01f)), std::nullopt);  // RMS 0.01 is not above the floor
  EXPECT_EQ(loudestWindow(QVector<float>()), std::nullopt);
  EXPECT_EQ(loudestWindow(QVector<float>(1000, 0.2f)), (std::optional<SampleRange>(SampleRange{0, 1000})));
}

LanguageDetection reading(std::optional<float> noSpeech, QVector<QPair<QString, float>> logProbabilities) {
  LanguageDetection detection;
  detection.logProbabilities = std::move(logProbabilities);
  detection.noSpeechProbability = noSpeech;
  return detection;
}

// An English meeting whose last window is a noise tail the model reads as
// Norwegian Nynorsk, sure of it and sure there is no speech in it.
TEST(MeetingLanguage, WindowsWeighByTheirVoice) {
  const QString en = QStringLiteral("en");
  const QString nn = QStringLiteral("nn");
  const auto english = reading(0.05f, {{en, std::log(0.9f)}, {nn, std::log(0.05f)}});
  const auto tail = reading(0.9f, {{en, std::log(0.1f)}, {nn, std::log(0.73f)}});
  const auto unsure = reading(0.5f, {{en, std::log(0.3f)}, {nn, std::log(0.6f)}});
  EXPECT_EQ(agreedLanguage({english, english, tail}), en);
  EXPECT_EQ(agreedLanguage({tail}), std::nullopt);  // no window holds speech
  EXPECT_EQ(agreedLanguage({english, unsure}), en);  // 0.95·0.9 + 0.5·0.3 over 1.45
  EXPECT_EQ(agreedLanguage({unsure}), nn);
  EXPECT_EQ(agreedLanguage({reading(0.1f, {{en, std::log(0.45f)}, {nn, std::log(0.4f)}})}), std::nullopt);
  EXPECT_EQ(agreedLanguage({reading(std::nullopt, {{nn, std::log(0.8f)}})}), nn);  // no voice figure: full weight
  EXPECT_EQ(agreedLanguage({}), std::nullopt);
}

// A German opening in an English meeting: the model, expecting no German,
// reads the window as likely silence; the voice measure heard a sentence or
// more in it, so its reading counts whatever the no-speech guess.
TEST(MeetingLanguage, AWindowTheVoiceMeasureHeardVoiceInCountsWhateverItsNoSpeech) {
  const QString de = QStringLiteral("de");
  const QString en = QStringLiteral("en");
  const auto german = reading(0.627f, {{de, std::log(0.8f)}, {en, std::log(0.1f)}});
  const auto english = reading(0.05f, {{en, std::log(0.9f)}, {de, std::log(0.05f)}});
  EXPECT_EQ(agreedLanguage({german}), std::nullopt);
  EXPECT_EQ(agreedLanguage({german}, {true}), de);
  EXPECT_EQ(agreedLanguage({german}, {false}), std::nullopt);
  // Heard, it weighs as much as an English window: (0.8 + 0.95·0.05) against (0.1 + 0.95·0.9) over 1.95.
  EXPECT_EQ(agreedLanguage({german, english}, {true, true}), std::nullopt);
  EXPECT_EQ(agreedLanguage({german, english, english}, {true, true, true}), en);
  EXPECT_EQ(agreedLanguage({german, english}), en);  // not measured: the German window says nothing
}

// A German window that opens on a short English closing: the window's
// reading hears English beside German, and the closing read alone is a guess
// among many languages, of which only those the window heard count.
TEST(MeetingLanguage, AWindowsOpeningPartTakesALanguageTheWindowAlsoHeard) {
  const QString de = QStringLiteral("de");
  const QString en = QStringLiteral("en");
  const QString ja = QStringLiteral("ja");
  const QString nn = QStringLiteral("nn");
  const auto window = reading(0.2f, {{de, std::log(0.53f)}, {en, std::log(0.25f)}, {nn, std::log(0.19f)}});
  EXPECT_EQ(otherLanguagesHeard(window, de), QStringList{en});
  EXPECT_EQ(otherLanguagesHeard(window, en), QStringList{de});
  EXPECT_EQ(otherLanguagesHeard(reading(0.05f, {{de, std::log(0.85f)}, {en, std::log(0.1f)}}), de), QStringList());
  EXPECT_EQ(otherLanguagesHeard(reading(0.7f, {{de, std::log(0.5f)}, {en, std::log(0.4f)}}), de), QStringList());  // silence

  const QStringList heard{en};
  struct Case {
    const char* what;
    LanguageDetection part;
    std::optional<QString> language;
  };
  const Case cases[] = {
      {"sure of English", reading(0.25f, {{en, std::log(0.61f)}, {nn, std::log(0.1f)}}), en},
      {"unsure, English likeliest", reading(0.2f, {{en, std::log(0.41f)}, {ja, std::log(0.19f)}, {de, std::log(0.05f)}}), en},
      {"German likeliest", reading(0.2f, {{de, std::log(0.36f)}, {en, std::log(0.13f)}}), std::nullopt},
      {"sure of a language the window never heard", reading(0.2f, {{ja, std::log(0.8f)}, {en, std::log(0.1f)}}), std::nullopt},
      {"English too faint", reading(0.2f, {{ja, std::log(0.6f)}, {en, std::log(0.15f)}, {de, std::log(0.1f)}}),
       std::nullopt},
      {"no voice in the part", reading(0.8f, {{en, std::log(0.9f)}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(partLanguage(c.part, de, heard), c.language) << c.what;
  EXPECT_EQ(partLanguage(reading(0.2f, {{en, std::log(0.9f)}}), de, {}), std::nullopt);  // the window heard only German
}

// A German turn between two long quiets inside an English window: its second
// sentence, read alone, is barely half sure it is German, the turn together
// is sure; a turn that reads as English tells nothing the window does not.
TEST(MeetingLanguage, AnUnsurePartTakesTheLanguageItsTurnAgreesOn) {
  const QString de = QStringLiteral("de");
  const QString en = QStringLiteral("en");
  const QString nn = QStringLiteral("nn");
  const auto sureGerman = reading(0.01f, {{de, std::log(0.97f)}, {en, std::log(0.02f)}});
  const auto halfGerman = reading(0.14f, {{de, std::log(0.46f)}, {nn, std::log(0.23f)}, {en, std::log(0.16f)}});
  const auto english = reading(0.05f, {{en, std::log(0.87f)}, {de, std::log(0.03f)}});
  EXPECT_EQ(turnLanguage({halfGerman}, en), std::nullopt);
  EXPECT_EQ(turnLanguage({sureGerman, halfGerman}, en), de);
  EXPECT_EQ(turnLanguage({sureGerman, halfGerman}, de), std::nullopt) << "the window's own language";
  EXPECT_EQ(turnLanguage({english, halfGerman}, en), std::nullopt) << "a turn that reads as the window's";
  EXPECT_EQ(turnLanguage({}, en), std::nullopt);
}

// The German after a long quiet at the end of an English window: the
// window's reading is of the English before the quiet and hears no German;
// the part's own reading does.
TEST(MeetingLanguage, APartAfterALongQuietMayBeInALanguageItsOwnReadingHears) {
  const QString de = QStringLiteral("de");
  const QString en = QStringLiteral("en");
  const QString la = QStringLiteral("la");
  const auto window = reading(0.05f, {{en, std::log(0.88f)}, {la, std::log(0.03f)}});
  const auto part = reading(0.11f, {{de, std::log(0.46f)}, {en, std::log(0.2f)}, {la, std::log(0.09f)}});
  const QStringList inWindow = otherLanguagesHeard(window, en, true);
  EXPECT_EQ(inWindow, QStringList());
  const QStringList inTurn = languagesHeardInTurn(inWindow, part, en);
  EXPECT_EQ(inTurn, QStringList{de});
  EXPECT_EQ(partLanguage(part, en, inWindow, true), std::nullopt);
  EXPECT_EQ(partLanguage(part, en, inTurn, true), de);
  EXPECT_EQ(languagesHeardInTurn({de}, part, en), QStringList{de}) << "each language once";
  const QString th = QStringLiteral("th");
  const auto scattered = reading(0.12f, {{th, std::log(0.21f)}, {en, std::log(0.2f)}, {la, std::log(0.16f)}});
  EXPECT_EQ(languagesHeardInTurn({}, scattered, en), QStringList()) << "not clearly likelier than English";
  EXPECT_EQ(languagesHeardInTurn({}, window, en), QStringList());
}

TEST(MeetingLanguage, IsReadOnTheLoudestWindowsInTimeOrder) {
  QVector<float> samples(16000 * 200, 0.0f);
  // Seven 30 s windows (the last 20 s); the 2nd, 4th, 5th, 6th and 7th have sound, the 5th least.
  const auto fill = [&](qsizetype from, qsizetype to, float level) {
    for (qsizetype i = from * 16000; i < to * 16000; ++i) samples[i] = (i % 2 ? level : -level);
  };
  fill(30, 60, 0.2f);
  fill(90, 120, 0.3f);
  fill(120, 150, 0.05f);
  fill(150, 180, 0.4f);
  fill(180, 200, 0.1f);
  const TrackHandle track = trackInMemory(samples);
  EXPECT_EQ(loudestWindows(*track, 3),
            (QVector<SampleRange>{{480000, 960000}, {1440000, 1920000}, {2400000, 2880000}}));
  EXPECT_EQ(loudestWindows(*track, 10).size(), 5);
  EXPECT_TRUE(loudestWindows(*trackInMemory(QVector<float>(16000 * 3, 0.3f)), 5).isEmpty());  // under 4 s

  QVector<qsizetype> read;
  const DecodingOptions::LanguageReader reader = [&](const QVector<float>& heard) {
    read << heard.size();
    return heard.first() == 0.05f || heard.first() == -0.05f ? reading(0.95f, {{QStringLiteral("nn"), -0.1f}})
                                                             : reading(0.1f, {{QStringLiteral("en"), -0.2f}});
  };
  EXPECT_EQ(meetingLanguage(*track, reader), QStringLiteral("en"));
  EXPECT_EQ(read, (QVector<qsizetype>{480000, 480000, 480000, 480000, 320000}));

  // A window the reader fails on, or reads nothing of (a cancelled decode), says nothing.
  const DecodingOptions::LanguageReader failing = [&](const QVector<float>& heard) -> LanguageDetection {
    if (heard.first() == 0.4f || heard.first() == -0.4f) throw RecognizerError("the window could not be read");
    if (heard.first() == 0.3f || heard.first() == -0.3f) return {};
    return reading(0.1f, {{QStringLiteral("de"), -0.2f}});
  };
  EXPECT_EQ(meetingLanguage(*track, failing), QStringLiteral("de"));
}

// The pass asks once per transcription of a long meeting; the meeting's
// language is read on the first question only, and its answer, none included,
// given to the later ones.
TEST(MeetingLanguage, IsReadOnceForEveryQuestion) {
  QVector<float> samples(16000 * 60, 0.0f);
  for (qsizetype i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? 0.2f : -0.2f);
  int reads = 0;
  const DecodingOptions::LanguageReader reader = [&](const QVector<float>&) {
    ++reads;
    return reading(0.1f, {{QStringLiteral("nn"), std::log(0.4f)}, {QStringLiteral("en"), std::log(0.4f)}});  // unsure
  };
  const auto ask = meetingLanguageOnce(trackInMemory(samples));
  EXPECT_EQ(ask(reader), std::nullopt);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(ask(reader), std::nullopt);
  EXPECT_EQ(ask(reader), std::nullopt);
  EXPECT_EQ(reads, 2);
}

TEST(SpokenLanguage, SeedWindowsCoverEverySampleOnce) {
  EXPECT_TRUE(seedWindows(15999).isEmpty());
  EXPECT_EQ(seedWindows(16000), (QVector<SampleRange>{{0, 16000}}));
  EXPECT_EQ(seedWindows(500000), (QVector<SampleRange>{{0, 480000}, {480000, 500000}}));
  EXPECT_EQ(seedWindows(75 * 16000).size(), 3);
}


// A part is encoded alone for its language only where something says it may
// be in another: the part's stretch of the window's encoding reads otherwise
// or unsure (base's readings of the parts of a window with one German
// sentence inside English), or, on a model whose encoding blends a part into
// the window around it, the window's reading is less than certain. On base a
// window's reading below certain says nothing of its parts: its English
// windows read 0.81 to 0.97.
TEST(MeetingLanguage, APartIsReadAloneOnlyWhereItsWindowDoubtsItsLanguage) {
  const QString en = QStringLiteral("en");
  const QString de = QStringLiteral("de");
  const QString la = QStringLiteral("la");
  const auto certain = reading(0.02f, {{en, std::log(0.998f)}, {de, std::log(0.001f)}});
  const auto unsure = reading(0.05f, {{en, std::log(0.96f)}, {la, std::log(0.01f)}});
  const auto nearlyCertain = reading(0.01f, {{en, std::log(0.99f)}, {de, std::log(0.004f)}});
  const auto germanWithin = reading(0.47f, {{en, std::log(0.70f)}, {la, std::log(0.14f)}, {de, std::log(0.11f)}});
  const auto englishWithin = reading(0.08f, {{en, std::log(0.98f)}, {la, std::log(0.01f)}});
  const struct {
    const char* what;
    LanguageDetection window;
    LanguageDetection within;
    bool blends;
    bool doubted;
  } cases[] = {
      {"certain window, part surely English", certain, englishWithin, true, false},
      {"certain window, part English at 0.88", certain, reading(0.7f, {{en, std::log(0.88f)}, {la, std::log(0.03f)}}), true,
       false},
      {"German inside English, read in the window", certain, germanWithin, true, true},
      {"German inside English, base's unsure window", unsure, germanWithin, false, true},
      {"another language likelier in the window", certain, reading(0.36f, {{la, std::log(0.43f)}, {en, std::log(0.36f)}}),
       false, true},
      {"window less than certain, blended encoding", unsure, englishWithin, true, true},
      {"window less than certain, parts kept apart", unsure, englishWithin, false, false},
      // The large model's encoding of a German sentence inside English reads
      // as English; only its reading of the window hears a little German.
      {"window at 0.99, part English within", nearlyCertain, reading(0.0f, {{en, std::log(0.999f)}}), true, true},
      {"no reading of the part", certain, LanguageDetection{}, false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(doubtsPartLanguage(c.window, c.within, en, c.blends), c.doubted) << c.what;
  EXPECT_TRUE(doubtsPartLanguage(certain, reading(0.1f, {{en, std::log(0.99f)}}), de, true))
      << "the window is certain of English";
}

// A part takes only a language someone in the recording speaks: a German
// sentence read alone as Thai 0.71 in a German window stays German, while a
// German sentence inside English, which the window's encoding of it still
// gives a little German, is German.
TEST(MeetingLanguage, APartTakesOnlyALanguageSomeoneInTheRecordingSpeaks) {
  const QString en = QStringLiteral("en");
  const QString de = QStringLiteral("de");
  const QString th = QStringLiteral("th");
  const QString la = QStringLiteral("la");
  const auto thaiAlone = reading(0.1f, {{th, std::log(0.71f)}, {de, std::log(0.12f)}});
  const auto germanWithin = reading(0.2f, {{de, std::log(0.97f)}, {th, std::log(0.001f)}});
  const auto germanAlone = reading(0.15f, {{de, std::log(0.57f)}, {en, std::log(0.17f)}});
  const auto englishWithin = reading(0.47f, {{en, std::log(0.70f)}, {la, std::log(0.14f)}, {de, std::log(0.11f)}});
  const struct {
    const char* what;
    QString language;
    QString window;
    QStringList heard;
    LanguageDetection within;
    LanguageDetection part;
    bool speaks;
  } cases[] = {
      {"Thai nobody spoke", th, de, {en}, germanWithin, thaiAlone, false},
      {"Thai the recording heard", th, de, {th}, germanWithin, thaiAlone, true},
      {"Thai unmistakable alone", th, de, {}, germanWithin, reading(0.1f, {{th, std::log(0.93f)}}), true},
      {"German inside English", de, en, {}, englishWithin, germanAlone, true},
      {"German that leaves no trace in the window", de, en, {}, reading(0.1f, {{en, std::log(0.99f)}}), germanAlone, false},
      {"the window's own", de, de, {}, germanWithin, thaiAlone, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(someoneSpeaks(c.language, c.window, c.heard, c.within, c.part), c.speaks) << c.what;
}

}  // namespace
}  // namespace brevio
