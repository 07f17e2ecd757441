// The scope trace: its rows, its file, when it is written, and the driver
// keeping one per take only while "ScopeTrace" is on.
#include "dictation/pill/ScopeTraceLog.h"

#include "dictation/KeptDictationAudio.h"
#include "dictation/pill/PillDriver.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QDateTime kStart(QDate(2025, 3, 4), QTime(9, 5, 7), Qt::UTC);

QString fileText(const ScopeTraceLog& log) {
  QFile file(QDir(dictationDebugFolder()).filePath(log.fileName()));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ScopeTraceLog, RowsSayWhatTheScopeDrewAndTheFileIsWrittenWhenProcessingStarts) {
  QDir(dictationDebugFolder()).removeRecursively();
  ScopeTraceLog log;
  ScopeVoiceTracker tracker;
  const ScopeVoice voice{0.4312, 0.5521, 0, 0};
  log.record(kStart.addMSecs(0), QStringLiteral("listening"), PillScope::stillFrame(0.5), 0.0167, voice, tracker);
  log.record(kStart.addMSecs(17), QStringLiteral("listening"), std::nullopt, 0.0167, ScopeVoice{0.1, std::nullopt, 0.2, 0.3},
             tracker);
  EXPECT_EQ(log.fileName(), QStringLiteral("scope-trace-2025-03-04T090507Z.csv"));
  ASSERT_EQ(log.rows().size(), 2);
  EXPECT_EQ(log.rows()[0], QStringLiteral("0.0000,0.0167,listening,weave,,0.4312,0.5521,0.0000,0.0000,0.0000,0,0"));
  EXPECT_EQ(log.rows()[1], QStringLiteral("0.0170,0.0167,listening,none,,0.1000,,0.2000,0.3000,0.0000,0,0"));
  EXPECT_TRUE(fileText(log).isEmpty()) << "nothing is written while listening";

  PillScopeWeave settling = PillScope::stillFrame(0);
  settling.sweep = 0.25;
  log.record(kStart.addMSecs(34), QStringLiteral("processing"), settling, 0.0167, voice, tracker);
  // The rows before processing are on disk; the processing row comes next time.
  EXPECT_EQ(fileText(log), QStringLiteral("t,dt,pose,drawn,sweep,level,pitch,hiss,onset,lag,held,jumped\n") +
                               log.rows()[0] + u'\n' + log.rows()[1] + u'\n');
  EXPECT_TRUE(log.rows()[2].contains(QStringLiteral(",processing,settle,0.250,"))) << log.rows()[2].toStdString();
  log.flush();
  EXPECT_EQ(fileText(log).count(u'\n'), 4);
}

TEST(ScopeTraceLog, StopsGrowingAtItsLimit) {
  ScopeTraceLog log;
  ScopeVoiceTracker tracker;
  for (int i = 0; i < ScopeTraceLog::kMostRows + 5; ++i)
    log.record(kStart.addMSecs(i), QStringLiteral("listening"), std::nullopt, 0.001, ScopeVoice{}, tracker);
  EXPECT_EQ(log.rows().size(), ScopeTraceLog::kMostRows);
}

TEST(ScopeTraceLog, TheDriverKeepsOnePerTakeOnlyWhenAskedAndWritesItWhenThePillGoes) {
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  QDir(dictationDebugFolder()).removeRecursively();
  for (const bool wanted : {false, true}) {
    UserDefaults::standard().set(QStringLiteral("ScopeTrace"), wanted);
    PillDriver driver;
    DictationHUDState state;
    state.setOnScreen(true);
    QDateTime at = kStart.addSecs(wanted ? 60 : 0);
    for (int i = 0; i < 10; ++i) driver.step(at = at.addMSecs(16), state);
    EXPECT_EQ(driver.trace().has_value(), wanted);
    state.setOnScreen(false);
    driver.step(at = at.addMSecs(16), state);
    EXPECT_FALSE(driver.trace().has_value());
  }
  UserDefaults::overrideStandard(nullptr);
  const QStringList files = QDir(dictationDebugFolder()).entryList({QStringLiteral("scope-trace-*.csv")}, QDir::Files);
  ASSERT_EQ(files, QStringList{QStringLiteral("scope-trace-2025-03-04T090607Z.csv")});
}

}  // namespace
}  // namespace brevio
