// The dictation language readers over the one Whisper language table, and
// the pin that settles a take's language from its reads.
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/LanguagePin.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/whisper/WhisperLanguages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

class DictationLanguages : public testing::Test {
 protected:
  void SetUp() override {
    m_defaults = std::make_unique<UserDefaults>(test::makeTempFolder(QStringLiteral("languages")) + QStringLiteral("/d.json"));
    UserDefaults::overrideStandard(m_defaults.get());
  }
  void TearDown() override {
    UserDefaults::overrideStandard(nullptr);
    setPreferredDesktopLanguagesForTesting(std::nullopt);
  }
  void store(const char* key, std::optional<QString> value) {
    if (value) m_defaults->set(QLatin1String(key), *value);
    else m_defaults->remove(QLatin1String(key));
  }
  std::unique_ptr<UserDefaults> m_defaults;
};

TEST(WhisperLanguageTable, HoldsTheHundredCodesOnce) {
  const QStringList& codes = whisperLanguageCodes();
  EXPECT_EQ(codes.size(), 100);
  EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 100);
  for (const char* code : {"en", "no", "nn", "haw", "yue", "jw"}) EXPECT_TRUE(isWhisperLanguage(QLatin1String(code))) << code;
  for (const char* code : {"nb", "jv", "EN", ""}) EXPECT_FALSE(isWhisperLanguage(QLatin1String(code))) << code;
}

TEST_F(DictationLanguages, TheExplicitLanguageIsNormalisedAndCheckedAgainstWhisper) {
  struct Case {
    std::optional<QString> stored;
    std::optional<DictationLanguageChoice> expected;
    const char* logged;  // a fragment of the error line, or nullptr for none
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, nullptr},
      {QStringLiteral("   \n"), std::nullopt, nullptr},
      {QStringLiteral(" de-CH "), DictationLanguageChoice{QStringLiteral("de"), QStringLiteral("dictationLocale=de-CH")}, nullptr},
      {QStringLiteral("pt_BR"), DictationLanguageChoice{QStringLiteral("pt"), QStringLiteral("dictationLocale=pt_BR")}, nullptr},
      {QStringLiteral("no"), DictationLanguageChoice{QStringLiteral("no"), QStringLiteral("dictationLocale=no")}, nullptr},
      {QStringLiteral("haw"), std::nullopt, "dictationLocale=haw has no ISO-639-1 code — auto-detecting instead"},
      {QStringLiteral("yue"), std::nullopt, "dictationLocale=yue has no ISO-639-1 code"},
      {QStringLiteral("nb"), std::nullopt, "dictationLocale=nb is not a language Whisper knows — auto-detecting instead"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    store("dictationLocale", c.stored);
    EXPECT_EQ(explicitDictationLanguage(), c.expected) << c.stored.value_or(QStringLiteral("<absent>")).toStdString();
    if (c.logged) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.lines().join(u'\n').toStdString();
    } else {
      EXPECT_FALSE(log.contains(QStringLiteral("dictationLocale="))) << log.lines().join(u'\n').toStdString();
    }
  }
}

TEST_F(DictationLanguages, FallbackCandidatesAndPreferredFollowTheDesktopAndTheTable) {
  struct Case {
    std::optional<QString> fallback;
    QStringList desktop;
    std::optional<QString> fallbackCode;
    QStringList candidates;
    std::optional<DictationLanguageChoice> preferred;
  };
  const auto choice = [](const char* code, const char* identifier) {
    return DictationLanguageChoice{QLatin1String(code), QStringLiteral("preferred language ") + QLatin1String(identifier)};
  };
  const std::vector<Case> cases{
      {QStringLiteral("pt_BR"), {}, QStringLiteral("pt"), {QStringLiteral("pt")}, std::nullopt},
      {QStringLiteral("fr"),
       {QStringLiteral("en-US"), QStringLiteral("fr-FR"), QStringLiteral("de-DE")},
       QStringLiteral("fr"),
       {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("de")},
       choice("en", "en-US")},
      {std::nullopt, {QStringLiteral("en-GB"), QStringLiteral("en-US")}, std::nullopt, {QStringLiteral("en")}, choice("en", "en-GB")},
      // Bokmål and Javanese carry codes Whisper spells otherwise (no, jw).
      {std::nullopt, {QStringLiteral("nb-NO"), QStringLiteral("jv"), QStringLiteral("sv-SE")}, std::nullopt,
       {QStringLiteral("sv")}, choice("sv", "sv-SE")},
      {QStringLiteral("nb"), {QStringLiteral("nb-NO")}, std::nullopt, {}, std::nullopt},
      {QStringLiteral("  "), {QStringLiteral("C")}, std::nullopt, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    store("dictationFallbackLocale", c.fallback);
    setPreferredDesktopLanguagesForTesting(c.desktop);
    const auto fallback = fallbackDictationLanguage();
    EXPECT_EQ(fallback ? std::optional<QString>(fallback->code) : std::nullopt, c.fallbackCode);
    if (fallback) {
      EXPECT_EQ(fallback->source, QStringLiteral("fallback language ") + c.fallback->trimmed());
    }
    EXPECT_EQ(dictationLanguageCandidates(), c.candidates) << c.desktop.join(u',').toStdString();
    EXPECT_EQ(preferredDictationLanguage(), c.preferred) << c.desktop.join(u',').toStdString();
  }
}

LanguagePin::Table table(std::initializer_list<std::pair<const char*, double>> entries) {
  LanguagePin::Table result;
  for (const auto& [code, p] : entries) result.append({QLatin1String(code), float(std::log(p))});
  return result;
}

TEST(LanguagePinReading, RestrictsToTheAllowedLanguages) {
  const auto esFr = table({{"es", 0.7}, {"fr", 0.2}, {"en", 0.05}});
  auto reading = LanguagePin::reading(esFr, {QStringLiteral("fr"), QStringLiteral("en")});
  ASSERT_TRUE(reading.read && reading.globalTop);
  EXPECT_EQ(reading.globalTop->lang, QStringLiteral("es"));
  EXPECT_NEAR(reading.globalTop->p, 0.7, 1e-6);
  EXPECT_EQ(reading.read->lang, QStringLiteral("fr"));
  EXPECT_NEAR(reading.read->p, 0.8, 1e-6);
  EXPECT_FALSE(reading.substitutedCandidate);

  reading = LanguagePin::reading(esFr, {});
  EXPECT_EQ(reading.read, reading.globalTop);

  reading = LanguagePin::reading(esFr, {QStringLiteral("de"), QStringLiteral("it")});
  EXPECT_EQ(reading.read, (LanguagePin::LanguageRead{QStringLiteral("de"), 0.0}));
  EXPECT_TRUE(reading.substitutedCandidate);
  EXPECT_EQ(reading.globalTop->lang, QStringLiteral("es"));

  reading = LanguagePin::reading(table({{"en", 0.2}, {"de", 0.1}}), {QStringLiteral("en")});
  EXPECT_DOUBLE_EQ(reading.read->p, 1.0);

  EXPECT_EQ(LanguagePin::reading({}, {QStringLiteral("en")}), LanguagePin::Reading{});
  EXPECT_EQ(LanguagePin::probabilitySummary({}, 5), QString());
}

TEST(LanguagePinReading, TheSummaryListsTheMostProbableFirst) {
  EXPECT_EQ(LanguagePin::probabilitySummary(table({{"nl", 0.01}, {"en", 0.91}, {"de", 0.05}}), 5),
            QStringLiteral("en 0.91, de 0.05, nl 0.01"));
  LanguagePin::Table many;
  for (int i = 0; i < 99; ++i) many.append({QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), float(-i)});
  const QString summary = LanguagePin::probabilitySummary(many, 5);
  EXPECT_EQ(summary.split(QStringLiteral(", ")).size(), 5);
  EXPECT_TRUE(summary.startsWith(QStringLiteral("l00 1.00")));
  // A NaN met first never loses to itself, and never wins afterwards.
  EXPECT_EQ(LanguagePin::topLanguage(table({{"en", 0.5}, {"de", 0.5}}))->first, QStringLiteral("en"));
  LanguagePin::Table withNaN{{QStringLiteral("xx"), std::nanf("")}, {QStringLiteral("en"), -1.0f}};
  EXPECT_EQ(LanguagePin::topLanguage(withNaN)->first, QStringLiteral("xx"));
  withNaN = {{QStringLiteral("en"), -1.0f}, {QStringLiteral("xx"), std::nanf("")}};
  EXPECT_EQ(LanguagePin::topLanguage(withNaN)->first, QStringLiteral("en"));
}

TEST(LanguagePinAdvance, ReadsSettleByAgreementOrTheWholeUtterance) {
  using LanguagePin::LanguageRead;
  const LanguageRead en{QStringLiteral("en"), 0.9};
  const LanguageRead de{QStringLiteral("de"), 0.7};
  const std::optional<QString> fr = QStringLiteral("fr");
  struct Step {
    std::optional<LanguageRead> read;
    std::optional<QString> fallback;
    bool final;
    const char* reason;
    std::optional<QString> language;
    long long streak;
    bool settled;
  };
  struct Case {
    LanguagePin::State start;
    std::vector<Step> steps;
  };
  const LanguagePin::State forced = LanguagePin::State::forcedTo(QStringLiteral("ja"));
  const std::vector<Case> cases{
      {{}, {{en, std::nullopt, false, "provisional read, awaiting agreement", QStringLiteral("en"), 1, false},
            {en, std::nullopt, false, "agreement on 2 reads", QStringLiteral("en"), 2, true},
            {en, std::nullopt, false, "agreement on 3 reads", QStringLiteral("en"), 3, true},
            {de, std::nullopt, false, "provisional read, awaiting agreement", QStringLiteral("de"), 1, true}}},
      {{}, {{en, fr, false, "explicit fallback, awaiting agreement", QStringLiteral("fr"), 1, false},
            {de, fr, false, "explicit fallback, awaiting agreement", QStringLiteral("fr"), 1, false}}},
      {{}, {{de, std::nullopt, true, "final full-utterance detection", QStringLiteral("de"), 1, true}}},
      {{}, {{std::nullopt, std::nullopt, false, "no detection, no explicit fallback", std::nullopt, 0, false},
            {std::nullopt, fr, false, "explicit fallback, no detection", QStringLiteral("fr"), 0, false},
            {std::nullopt, std::nullopt, false, "kept pin, nothing detected", QStringLiteral("fr"), 0, false}}},
      {forced, {{en, fr, true, "explicit override", QStringLiteral("ja"), 0, true},
                {std::nullopt, std::nullopt, false, "explicit override", QStringLiteral("ja"), 0, true}}},
  };
  for (const Case& c : cases) {
    LanguagePin::State state = c.start;
    for (const Step& step : c.steps) {
      auto [next, reason] = LanguagePin::advance(state, step.read, step.fallback, step.final);
      EXPECT_EQ(reason, QLatin1String(step.reason));
      EXPECT_EQ(next.language, step.language) << step.reason;
      EXPECT_EQ(next.streakLength, step.streak) << step.reason;
      EXPECT_EQ(next.settled, step.settled) << step.reason;
      if (next.language == step.fallback || c.start.forced) {
        EXPECT_FALSE(next.confidence) << step.reason;
      }
      state = next;
    }
  }
  EXPECT_EQ(LanguagePin::advance(forced, LanguageRead{QStringLiteral("en"), 1.0}, fr, true).first, forced);
}

}  // namespace
}  // namespace brevio
