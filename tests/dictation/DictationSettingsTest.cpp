#include "dictation/settings/DictationKey.h"
#include "dictation/settings/DictationSettings.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ScriptedParakeetBackend.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "support/TestSupport.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brevio {
namespace {

class DictationSettings : public testing::Test {
 protected:
  void SetUp() override {
    m_defaults = std::make_unique<UserDefaults>(test::makeTempFolder(QStringLiteral("settings")) + QStringLiteral("/d.json"));
    UserDefaults::overrideStandard(m_defaults.get());
  }
  void TearDown() override { UserDefaults::overrideStandard(nullptr); }
  std::unique_ptr<UserDefaults> m_defaults;
};

TEST_F(DictationSettings, StoredKeysParseOrFallBack) {
  struct Case {
    const char* stored;
    std::optional<DictationKey> key;
  };
  const std::vector<Case> cases = {
      {"rightAlt", DictationKey{0xffea, 0x8, QStringLiteral("Right Alt"), QStringLiteral("rightAlt")}},
      {"f13", DictationKey{0xffca, std::nullopt, QStringLiteral("F13"), QStringLiteral("f13")}},
      {"RightAlt", std::nullopt},
      {"custom|65515|64|Left Super", DictationKey{65515, 64, QStringLiteral("Left Super"), std::nullopt}},
      {"custom|65476||F7", DictationKey{65476, std::nullopt, QStringLiteral("F7"), std::nullopt}},
      {"custom|96|0|a|b", DictationKey{96, 0, QStringLiteral("a|b"), std::nullopt}},
      {"custom|96|0", std::nullopt},
      {"custom||8|X", std::nullopt},
      {"custom|55|x|L", std::nullopt},
      {"custom|55|-1|L", std::nullopt},
      {"custom|+55|8|L", DictationKey{55, 8, QStringLiteral("L"), std::nullopt}},
      {"custom|55|8|", DictationKey{55, 8, QString(), std::nullopt}},
      {"special|55|8|L", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<DictationKey> parsed = DictationKey::parse(QString::fromUtf8(c.stored));
    ASSERT_EQ(parsed.has_value(), c.key.has_value()) << c.stored;
    if (!parsed) continue;
    EXPECT_EQ(*parsed, *c.key) << c.stored;
    EXPECT_EQ(parsed->label, c.key->label) << c.stored;
    EXPECT_EQ(parsed->presetID, c.key->presetID) << c.stored;
  }
}

TEST_F(DictationSettings, TheStoredFormRoundTrips) {
  const DictationKey custom{65515, 64, QStringLiteral("Left Super"), std::nullopt};
  EXPECT_EQ(custom.rawValue(), QStringLiteral("custom|65515|64|Left Super"));
  EXPECT_EQ(DictationKey::parse(custom.rawValue())->label, QStringLiteral("Left Super"));
  for (const DictationKey& preset : DictationKey::presets()) EXPECT_EQ(DictationKey::parse(preset.rawValue())->presetID, preset.presetID);
  EXPECT_EQ(DictationKey::current().presetID, QStringLiteral("rightControl"));
  m_defaults->set(QStringLiteral("dictationKey"), QStringLiteral("Fn"));
  EXPECT_EQ(DictationKey::current().presetID, QStringLiteral("rightControl"));
  m_defaults->set(QStringLiteral("dictationKey"), QStringLiteral("f5"));
  EXPECT_EQ(DictationKey::current().label, QStringLiteral("F5"));
  // Same key and mask: equal whatever the label.
  const DictationKey renamed{0xffe4, 0x4, QStringLiteral("My Ctrl"), std::nullopt};
  EXPECT_EQ(renamed, DictationKey::defaultKey());
  EXPECT_TRUE(renamed.helpText().contains(QStringLiteral("Holding it alone does nothing else.")));
  EXPECT_EQ(DictationKey::presets().at(2).otherModifierMask(), kShiftModifier | kControlModifier | kAltModifier);
}

TEST_F(DictationSettings, ApplicationListsAreTrimmedUniqueAndSorted) {
  addDictationBlockedApp(QStringLiteral("  com.example.Editor\n"));
  addDictationBlockedApp(QStringLiteral("com.example.Editor"));
  addDictationBlockedApp(QStringLiteral("   "));
  addDictationBlockedApp(QStringLiteral("Alpha"));
  EXPECT_EQ(dictationBlockedApps(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("com.example.Editor")}));
  removeDictationBlockedApp(QStringLiteral("com.example.editor"));
  EXPECT_EQ(dictationBlockedApps().size(), 2);
  removeDictationBlockedApp(QStringLiteral("Alpha"));
  EXPECT_EQ(dictationBlockedApps(), QStringList{QStringLiteral("com.example.Editor")});
  m_defaults->set(QStringLiteral("dictationAutoSendApps"), QVariantList{QStringLiteral("a"), 3});
  EXPECT_TRUE(dictationAutoSendApps().isEmpty());
  addDictationAutoSendApp(QStringLiteral("chat"));
  EXPECT_EQ(dictationAutoSendApps(), QStringList{QStringLiteral("chat")});
}

TEST_F(DictationSettings, CleanupSwitchFallbackLocaleAndEngineFlags) {
  EXPECT_TRUE(dictationCleanupEnabled());
  m_defaults->set(QStringLiteral("dictationCleanup"), QStringLiteral("no"));
  EXPECT_TRUE(dictationCleanupEnabled());
  m_defaults->set(QStringLiteral("dictationCleanup"), false);
  EXPECT_FALSE(dictationCleanupEnabled());

  m_defaults->set(QStringLiteral("dictationFallbackLocale"), QStringLiteral("   "));
  EXPECT_EQ(dictationFallbackLocale(), std::nullopt);
  setDictationFallbackLocale(QStringLiteral(" de "));
  EXPECT_EQ(m_defaults->string(QStringLiteral("dictationFallbackLocale")), QStringLiteral(" de "));
  EXPECT_EQ(dictationFallbackLocale(), QStringLiteral("de"));
  setDictationFallbackLocale(QString());
  EXPECT_FALSE(m_defaults->hasStoredValue(QStringLiteral("dictationFallbackLocale")));

  EXPECT_TRUE(dictationMayUseParakeet());
  setDictationEnginePreference(DictationEnginePreference::whisper, *m_defaults);
  EXPECT_TRUE(dictationEngineIsWhisper());
  EXPECT_FALSE(dictationMayUseParakeet());
  EXPECT_FALSE(dictationPrefersParakeet());
  setDictationEnginePreference(DictationEnginePreference::parakeet, *m_defaults);
  EXPECT_FALSE(dictationEngineIsWhisper());
  EXPECT_TRUE(dictationMayUseParakeet());
}

TEST_F(DictationSettings, TheMigrationPicksOnceAndHandsTheChoiceToTheRouter) {
  const EngineLanguageVerdict needsWhisper{true, std::nullopt, QStringLiteral("uk")};
  int scans = 0;
  const auto scan = [&] {
    ++scans;
    return needsWhisper;
  };
  // An explicit choice is kept and no scan runs.
  m_defaults->set(QStringLiteral("dictationEngine"), QStringLiteral("parakeet"));
  EXPECT_FALSE(QCoro::waitFor(runDictationEngineMigration(*m_defaults, scan)));
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(m_defaults->string(QStringLiteral("dictationHomeEngine")), QStringLiteral("parakeet"));
  EXPECT_EQ(m_defaults->integer(QStringLiteral("dictationEngineMigration")), 3);
  // Done: nothing at all.
  EXPECT_FALSE(QCoro::waitFor(runDictationEngineMigration(*m_defaults, scan)));

  // No choice yet ("auto"): the verdict's engine is stored.
  m_defaults->set(QStringLiteral("dictationEngine"), QStringLiteral("auto"));
  m_defaults->set(QStringLiteral("dictationEngineMigration"), 0);
  EXPECT_TRUE(QCoro::waitFor(runDictationEngineMigration(*m_defaults, scan)));
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(m_defaults->string(QStringLiteral("dictationEngine")), QStringLiteral("whisper"));
  EXPECT_EQ(m_defaults->string(QStringLiteral("dictationHomeEngine")), QStringLiteral("whisper"));
  EXPECT_FALSE(m_defaults->boolean(QStringLiteral("dictationEnginePinned")));

  // Progress 2: the routing step only.
  m_defaults->set(QStringLiteral("dictationEngineMigration"), 2);
  m_defaults->remove(QStringLiteral("dictationEngine"));
  EXPECT_FALSE(QCoro::waitFor(runDictationEngineMigration(*m_defaults, scan)));
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(m_defaults->string(QStringLiteral("dictationHomeEngine")), QStringLiteral("parakeet"));
}

// Parakeet is stored as the default only where it can run: elsewhere every
// meeting would tell a user who never asked for Parakeet that it is missing.
TEST_F(DictationSettings, TheMigrationDefaultsToParakeetOnlyWithARuntime) {
  struct Case {
    bool runtime;
    EngineLanguageVerdict verdict;
    const char* stored;
    const char* logged;
  };
  const EngineLanguageVerdict covered{false, std::nullopt, std::nullopt};
  const EngineLanguageVerdict japanese{true, EngineLanguageVerdict::Reason::macLanguage, QStringLiteral("ja")};
  const std::vector<Case> cases = {
      {false, covered, "whisper", "engine migration: whisper reason=no_runtime"},
      {false, japanese, "whisper", "engine migration: whisper reason=mac_language"},
      {true, covered, "parakeet", "engine migration: parakeet reason=none"},
      {true, japanese, "whisper", "engine migration: whisper reason=mac_language"},
  };
  ScriptedParakeetBackend backend;
  for (const Case& c : cases) {
    const std::string label = std::string(c.runtime ? "runtime/" : "no runtime/") + c.stored;
    LogCapture log;
    m_defaults->remove(QStringLiteral("dictationEngine"));
    m_defaults->remove(QStringLiteral("dictationEngineMigration"));
    setParakeetBackend(c.runtime ? &backend : nullptr);
    const EngineLanguageVerdict verdict = c.verdict;
    EXPECT_TRUE(QCoro::waitFor(runDictationEngineMigration(*m_defaults, [verdict] { return verdict; }))) << label;
    EXPECT_EQ(m_defaults->string(QStringLiteral("dictationEngine")), QString::fromLatin1(c.stored)) << label;
    EXPECT_EQ(m_defaults->string(QStringLiteral("dictationHomeEngine")), QString::fromLatin1(c.stored)) << label;
    EXPECT_FALSE(m_defaults->hasStoredValue(QStringLiteral("dictationEnginePinned"))) << label;
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << label << "\n" << log.lines().join(u'\n').toStdString();
  }
  setParakeetBackend(nullptr);
}

// The migrated default never makes a meeting announce a missing Parakeet;
// the user's own pick of Parakeet still does.
TEST_F(DictationSettings, AMigratedUserIsNotToldParakeetIsMissing) {
  MeetingEngines::setInstalledCheck({});
  EXPECT_TRUE(QCoro::waitFor(
      runDictationEngineMigration(*m_defaults, [] { return EngineLanguageVerdict{false, std::nullopt, std::nullopt}; })));
  EXPECT_EQ(MeetingEngines::forNextMeeting(), (MeetingEngineChoice{MeetingEngine::whisper, std::nullopt}));
  EXPECT_EQ(MeetingEngines::forNextMeetingUnsettled(), (MeetingEngineChoice{MeetingEngine::whisper, std::nullopt}));

  setDictationEnginePreference(DictationEnginePreference::parakeet, *m_defaults);
  const MeetingEngineChoice missing{MeetingEngine::whisper, QString::fromLatin1(MeetingEngines::kNotInstalledNotice)};
  EXPECT_EQ(MeetingEngines::forNextMeeting(), missing);
}

TEST_F(DictationSettings, APickMadeDuringTheScanWins) {
  LogCapture log;
  UserDefaults* defaults = m_defaults.get();
  const auto scan = [defaults] {
    defaults->set(QStringLiteral("dictationEngine"), QStringLiteral("parakeet"));
    return EngineLanguageVerdict{true, EngineLanguageVerdict::Reason::macLanguage, QStringLiteral("uk")};
  };
  EXPECT_FALSE(QCoro::waitFor(runDictationEngineMigration(*m_defaults, scan)));
  EXPECT_EQ(m_defaults->string(QStringLiteral("dictationEngine")), QStringLiteral("parakeet"));
  EXPECT_TRUE(log.contains(QStringLiteral("engine migration: the pick made during the scan stays (parakeet)")));
  EXPECT_EQ(m_defaults->integer(QStringLiteral("dictationEngineMigration")), 3);
}

}  // namespace
}  // namespace brevio
