#include "dictation/DictationLog.h"
#include "dictation/DictationTarget.h"
#include "dictation/InsertionVerifier.h"
#include "dictation/SilentDictationTake.h"
#include "dictation/TakeAudioMeasure.h"
#include "dictation/engines/DictationEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

TEST(TakeAudioMeasure, EdgesOfTheMeasure) {
  EXPECT_EQ(measureTakeAudio({}, 16000), TakeAudioMeasure{});
  const std::vector<float> some(700, 0.5f);
  EXPECT_EQ(measureTakeAudio(some, 0), TakeAudioMeasure{});
  // Less than one 50 ms frame: only the window values.
  const TakeAudioMeasure short_ = measureTakeAudio(some, 16000);
  EXPECT_FLOAT_EQ(short_.rms, 0.5f);
  EXPECT_FLOAT_EQ(short_.peak, 0.5f);
  EXPECT_DOUBLE_EQ(short_.voicedSeconds, 0.1);
  EXPECT_EQ(short_.voicedFrames, 0);
  EXPECT_EQ(short_.longestVoicedRun, 0);
  EXPECT_FLOAT_EQ(short_.floor, 0);
  // A level exactly at the speech floor is not voiced.
  const std::vector<float> atFloor(1600, kSpeechFloor);
  EXPECT_DOUBLE_EQ(measureTakeAudio(atFloor, 16000).voicedSeconds, 0);
  // The last, short window counts like any other.
  std::vector<float> tail(16050, 0.0f);
  for (std::size_t i = 16000; i < tail.size(); ++i) tail[i] = 0.5f;
  EXPECT_NEAR(measureTakeAudio(tail, 16000).voicedSeconds, 0.1, 1e-9);
}

TEST(TakeAudioMeasure, SpeechAfterSilenceHasALongVoicedRun) {
  std::vector<float> take(32000, 0.0005f);
  for (std::size_t i = 16000; i < take.size(); ++i) take[i] = (i % 2 ? 0.2f : -0.2f);
  const TakeAudioMeasure measure = measureTakeAudio(take, 16000);
  EXPECT_TRUE(holdsSpeech(measure));
  EXPECT_GT(measure.longestVoicedRun, 30);
  EXPECT_NEAR(measure.voicedRMS, 0.2f, 0.005);
  EXPECT_DOUBLE_EQ(measure.seconds, 2.0);
}

TEST(SilentDictationTake, TheReasonRule) {
  EXPECT_EQ(silentTakeReason(0.5, 0.1), SilentTakeReason::Quiet);
  EXPECT_EQ(silentTakeReason(0.3, 0.5), SilentTakeReason::Late);
  EXPECT_EQ(silentTakeReason(0, std::nullopt), SilentTakeReason::Dead);
  EXPECT_EQ(silentTakeReason(0.2, 0.1), SilentTakeReason::Tapped);
  EXPECT_EQ(silentTakeReasonFromName(QStringLiteral("quiet")), SilentTakeReason::Quiet);
  EXPECT_EQ(silentTakeReasonFromName(QStringLiteral("Quiet")), std::nullopt);
}

TEST(DictationDiagnostics, TextsAndTheTakePhaseLine) {
  using namespace DictationDiagnostic;
  EXPECT_EQ(dictationDiagnosticText(FinalTextEmpty{0}), QStringLiteral("final text empty (raw 0 chars)"));
  EXPECT_EQ(dictationDiagnosticText(SecondPass{0}), QStringLiteral("second final pass came back empty too"));
  EXPECT_EQ(dictationDiagnosticText(SecondPass{1}), QStringLiteral("second final pass recovered the utterance (1 chars)"));
  TakeAudioMeasure clipped;
  clipped.rms = 0.25f;
  EXPECT_FALSE(dictationDiagnosticText(DegenerateAudio{clipped}).contains(QStringLiteral("clipped")));
  clipped.rms = 0.3f;
  EXPECT_TRUE(dictationDiagnosticText(DegenerateAudio{clipped}).endsWith(QStringLiteral(" — input likely clipped")));
  EXPECT_EQ(dictationDiagnosticText(LanguageOutsideCandidates{QStringLiteral("nl"), 0.4567, {QStringLiteral("en"), QStringLiteral("de")}, QStringLiteral("de")}),
            QStringLiteral("detected nl 0.46 outside candidates [en, de] → de"));
  EXPECT_EQ(dictationDiagnosticText(SpeechWithoutText{1.24, 3.5}),
            QStringLiteral("1.2-3.5s of the take held speech and produced no text"));

  const DictationTakePhases phases{10.010, 10.030, std::nullopt, 10.330};
  const TakeStamps stamps{10.000, 10.005, 10.331, 10.332, 2.04};
  EXPECT_EQ(takePhaseLine(phases, stamps),
            QStringLiteral("take phases ms queue=5 stop=5 audio=20 lang=0 decode=300 text=1 insert=1 sum=332 total=332 "
                           "langpass=no spoken=2.0"));
}

TEST(DictationEngineError, DescriptionsSayWhatHappened) {
  EXPECT_EQ(DictationEngineError::unavailable(QStringLiteral("the model is missing")).description(),
            QStringLiteral("Dictation isn't available on this computer: the model is missing"));
  EXPECT_EQ(DictationEngineError::sessionFailed(QStringLiteral("cancelled")).description(),
            QStringLiteral("Dictation stopped: cancelled"));
  EXPECT_STREQ(DictationEngineError::noSessionRunning().what(), "No dictation session is running.");
  EXPECT_EQ(routeSummaryText(std::nullopt), QStringLiteral("unrouted/none/none/none"));
  DictationRouteSummary summary;
  summary.route = DictationRouteSummary::Route::Parakeet;
  summary.p = 0.97;
  summary.held = 2;
  summary.homeFlip = DictationRouteSummary::Engine::Parakeet;
  EXPECT_EQ(summary.analyticsText(), QStringLiteral("parakeet/p95+/1-3s/to_parakeet"));
}

TEST(InsertionVerdict, TheTableOfReadings) {
  const auto reading = [](std::optional<qint64> length, std::optional<QString> value, bool skipped = false,
                          bool saw = true) { return InsertionSnapshot{saw, length, std::move(value), skipped}; };
  struct Case {
    const char* name;
    InsertionSnapshot before;
    InsertionSnapshot after;
    QString text;
    InsertionVerdict verdict;
  };
  const QString text = QStringLiteral("Hello there");
  const std::vector<Case> cases = {
      {"the text appears", reading(3, QStringLiteral("abc")), reading(3, QStringLiteral("Hello there")), text, InsertionVerdict::landed},
      {"already there, nothing changed", reading(11, QStringLiteral("Hello there")), reading(11, QStringLiteral("Hello there")), text,
       InsertionVerdict::unchanged},
      {"shorter after", reading(10, std::nullopt), reading(8, std::nullopt), text, InsertionVerdict::unproven},
      {"grew", reading(10, std::nullopt), reading(12, std::nullopt), text, InsertionVerdict::landed},
      {"no element either time", reading(std::nullopt, std::nullopt, false, false),
       reading(std::nullopt, std::nullopt, false, false), text, InsertionVerdict::unproven},
      {"equal counts, values unreadable", reading(5, std::nullopt), reading(5, std::nullopt), text, InsertionVerdict::unchanged},
      {"the same with no text", reading(5, std::nullopt), reading(5, std::nullopt), QString(), InsertionVerdict::unproven},
      {"a value too long to read", reading(20001, std::nullopt, true), reading(20001, std::nullopt, true), text,
       InsertionVerdict::unproven},
  };
  for (const Case& c : cases) EXPECT_EQ(insertionVerdict(c.before, c.after, c.text), c.verdict) << c.name;
}

TEST(InsertionVerdict, FieldChecksAndTypingChunks) {
  EXPECT_TRUE(fieldShowsInsertedText(std::nullopt, QStringLiteral("x"), std::nullopt));
  EXPECT_TRUE(fieldShowsInsertedText(QStringLiteral("a\nHello  there"), QStringLiteral("Hello there"), QStringLiteral("a")));
  EXPECT_TRUE(fieldShowsInsertedText(QStringLiteral("[Pasted 1] [Pasted 2]"), QStringLiteral("long text"),
                                     QStringLiteral("[Pasted 1]")));
  EXPECT_FALSE(fieldShowsInsertedText(QStringLiteral("other"), QStringLiteral("long text"), QStringLiteral("")));
  const QStringList chunks = typingChunks(QString(40, u'a'));
  EXPECT_EQ(chunks, (QStringList{QString(16, u'a'), QString(16, u'a'), QString(8, u'a')}));
  const QString withEmoji = QString(15, u'a') + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
  EXPECT_EQ(typingChunks(withEmoji).first().size(), 17);
}

TEST(DictationTarget, JudgingTheFocus) {
  const FocusLookup element = FocusLookup::of(AccessibleRef{QStringLiteral(":1.2"), QStringLiteral("/e")});
  const QSet<QString> editable{QStringLiteral("org.a11y.atspi.EditableText")};
  const QSet<QString> plain{QStringLiteral("org.a11y.atspi.Component")};
  EXPECT_EQ(DictationTarget::judgeFocus(FocusLookup::unanswered(), std::nullopt, std::nullopt), FocusVerdict::likelyText);
  EXPECT_EQ(DictationTarget::judgeFocus(FocusLookup::nothing(), std::nullopt, std::nullopt), FocusVerdict::doubtful);
  EXPECT_EQ(DictationTarget::judgeFocus(element, AtspiRole::documentWeb, plain), FocusVerdict::likelyText);
  EXPECT_EQ(DictationTarget::judgeFocus(element, AtspiRole::pushButton, std::nullopt), FocusVerdict::notText);
  EXPECT_EQ(DictationTarget::judgeFocus(element, AtspiRole::pushButton, editable), FocusVerdict::likelyText);
  EXPECT_EQ(DictationTarget::judgeFocus(element, std::nullopt, plain), FocusVerdict::doubtful);
  EXPECT_EQ(DictationTarget::judgeFocus(element, std::nullopt, std::nullopt), FocusVerdict::likelyText);
  EXPECT_EQ(DictationTarget::judgeFocus(element, AtspiRole::pushButton, QSet<QString>{}), FocusVerdict::notText);
  EXPECT_EQ(DictationTarget::judgeFocus(element, 31 /* list */, plain), FocusVerdict::doubtful);
  EXPECT_TRUE(DictationTarget::isTerminalClass(QStringLiteral("XTerm")));
  EXPECT_FALSE(DictationTarget::isTerminalClass(QStringLiteral("Gedit")));
}

// A parked take is pasted only where the user still is: by its focused
// element where the program names one, by its window where it names none.
TEST(DictationTarget, StillTheSamePlace) {
  const auto place = [](qint64 pid, FocusLookup focus, QRectF window, QString windowClass = QStringLiteral("XTerm")) {
    DictationTarget target;
    target.processID = pid;
    target.bundleID = windowClass;
    target.focusLookup = std::move(focus);
    target.windowBounds = window;
    return target;
  };
  const FocusLookup field = FocusLookup::of(AccessibleRef{QStringLiteral(":1.2"), QStringLiteral("/field")});
  const FocusLookup other = FocusLookup::of(AccessibleRef{QStringLiteral(":1.2"), QStringLiteral("/other")});
  const QRectF window(10, 10, 600, 400);
  const QRectF moved(40, 10, 600, 400);
  struct Case {
    const char* what;
    DictationTarget before, now;
    bool same;
  };
  const Case cases[] = {
      {"the same field", place(7, field, window), place(7, field, moved), true},
      {"another field", place(7, field, window), place(7, other, window), false},
      {"the field has gone", place(7, field, window), place(7, FocusLookup::nothing(), window), false},
      {"a field has appeared", place(7, FocusLookup::unanswered(), window), place(7, field, window), false},
      {"no focus named, same window", place(7, FocusLookup::unanswered(), window), place(7, FocusLookup::unanswered(), window), true},
      {"no focus named, another window", place(7, FocusLookup::unanswered(), window), place(7, FocusLookup::nothing(), moved), false},
      {"another program", place(7, FocusLookup::unanswered(), window), place(8, FocusLookup::unanswered(), window), false},
      {"another window class", place(7, FocusLookup::unanswered(), window),
       place(7, FocusLookup::unanswered(), window, QStringLiteral("Gedit")), false},
  };
  for (const Case& c : cases) EXPECT_EQ(DictationTarget::isSamePlace(c.before, c.now), c.same) << c.what;
  DictationTarget unknownWindow = place(7, FocusLookup::unanswered(), window);
  unknownWindow.windowBounds.reset();
  EXPECT_FALSE(DictationTarget::isSamePlace(unknownWindow, unknownWindow)) << "a window that cannot be told";
}

}  // namespace
}  // namespace brevio
