#include "settings/AgentsPage.h"

#include "settings/SecretScanSheet.h"
#include "settings/SettingsFixture.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace brevio {
namespace {

using test::SettingsTest;

class AgentsPageTest : public SettingsTest {
 protected:
  AgentsPageTest() { Clock::overrideShared(&clock); }
  ~AgentsPageTest() override { Clock::overrideShared(nullptr); }

  void writeNote(const QString& name, const QString& body) {
    writeBytes(name, (QStringLiteral("---\ntitle: ") + name + QStringLiteral("\ndate: 2026-03-02T09:00:00Z\n---\n") + body)
                         .toUtf8());
  }
  void writeBytes(const QString& name, const QByteArray& bytes) {
    const QString path = vault() + QStringLiteral("/meetings/2026/03/") + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  bool settle(AgentsPage& page) {
    return waitFor([&] { return !page.scanPhase() || !std::holds_alternative<AgentScanScanning>(*page.scanPhase()); });
  }
  static QString awsKey(int n) { return QStringLiteral("AKIAZQWERTYUIOPLK%1").arg(n, 3, 10, QLatin1Char('0')); }

  VirtualClock clock;
};

TEST_F(AgentsPageTest, ACleanScanTurnsAccessOnAndLeavesItsSummary) {
  for (int i = 0; i < 12; ++i) writeNote(QStringLiteral("note-%1.md").arg(i), QStringLiteral("We agreed on the plan."));
  AgentsPage page;
  page.show();
  page.accessRow()->setOn(true);
  EXPECT_FALSE(page.accessRow()->isOn());
  EXPECT_FALSE(page.accessRow()->toggle()->isEnabled());
  EXPECT_EQ(page.accessRow()->caption()->text(), QStringLiteral("Scanning your notes for secrets…"));
  ASSERT_NE(page.scanSheet(), nullptr);
  EXPECT_TRUE(page.scanSheet()->showsScanning());
  ASSERT_TRUE(settle(page));
  EXPECT_FALSE(page.scanPhase().has_value());
  EXPECT_TRUE(page.agentLiveAccess());
  EXPECT_TRUE(defaults().boolean(QStringLiteral("agentLiveAccess")));
  EXPECT_EQ(page.accessRow()->caption()->text(), QStringLiteral("Scanned 12 notes, nothing found."));
  page.accessRow()->setOn(false);
  EXPECT_FALSE(defaults().boolean(QStringLiteral("agentLiveAccess")));
  EXPECT_EQ(page.accessRow()->caption()->text(),
            QStringLiteral("The recording panel shows when an agent reads the transcript."));
}

TEST_F(AgentsPageTest, FindingsAreReviewedAcceptedAndNotShownAgain) {
  writeNote(QStringLiteral("a.md"), QStringLiteral("key ") + awsKey(1) + QStringLiteral("\nagain ") + awsKey(1));
  writeNote(QStringLiteral("b.md"), QStringLiteral("other ") + awsKey(2));
  // More files it cannot read than its short list shows at once.
  for (int i = 0; i < 6; ++i) writeBytes(QStringLiteral("binary-%1.md").arg(i), QByteArray("\xff\xfe\xfd", 3));
  AgentsPage page;
  page.show();
  page.startSecretScan(true);
  ASSERT_TRUE(settle(page));
  ASSERT_TRUE(page.scanPhase().has_value());
  auto* findings = std::get_if<AgentScanFindings>(&*page.scanPhase());
  ASSERT_NE(findings, nullptr);
  ASSERT_EQ(findings->findings.size(), 3);
  ASSERT_EQ(findings->skipped.size(), 6);
  EXPECT_FALSE(page.agentLiveAccess());
  page.scanSheet()->resize(SecretScanSheet::kSize);
  page.scanSheet()->show();
  QCoreApplication::processEvents();
  // Both lists scroll with the slim bar: the stock one squared the sheet's corners.
  const QStringList stock = test::stockScrollBarsShown(page.scanSheet());
  EXPECT_TRUE(stock.isEmpty()) << stock.join(u',').toStdString();
  test::saveScreenshot(page.scanSheet(), QStringLiteral("agents-scan-findings"));

  // Accepting one finding drops every finding with its fingerprint.
  page.acceptFinding(findings->findings.front());
  findings = std::get_if<AgentScanFindings>(&*page.scanPhase());
  ASSERT_EQ(findings->findings.size(), 1);
  page.acceptFinding(findings->findings.front());
  EXPECT_TRUE(page.scanSheet()->shownTexts().contains(
      QStringLiteral("All findings accepted. You can enable agent access now.")));
  EXPECT_FALSE(page.agentLiveAccess());
  ASSERT_TRUE(waitFor([] { return SecretScanner::loadAccepted().size() == 2; }));

  // A later scan leaves out what was accepted and, being clean, turns access on.
  page.startSecretScan(true);
  ASSERT_TRUE(settle(page));
  EXPECT_FALSE(page.scanPhase().has_value());
  EXPECT_TRUE(page.agentLiveAccess());
}

TEST_F(AgentsPageTest, CancellingLeavesAccessOffAndALateResultChangesNothing) {
  writeNote(QStringLiteral("a.md"), QStringLiteral("plain"));
  AgentsPage page;
  page.show();
  int settled = 0;
  QObject::connect(&page, &AgentsPage::scanSettled, [&] { ++settled; });
  page.startSecretScan(true);
  page.cancelSecretScan();
  EXPECT_EQ(page.scanSheet(), nullptr);
  ASSERT_TRUE(waitFor([&] { return settled == 1; }));
  EXPECT_FALSE(page.agentLiveAccess());
  EXPECT_FALSE(page.scanConfirmation().has_value());
}

TEST_F(AgentsPageTest, EnablingAnywayAfterFindingsTurnsAccessOn) {
  writeNote(QStringLiteral("a.md"), QStringLiteral("key ") + awsKey(3));
  AgentsPage page;
  page.show();
  page.startSecretScan(false);
  ASSERT_TRUE(settle(page));
  ASSERT_TRUE(page.scanPhase().has_value());
  page.scanSheet()->askToEnable();
  ASSERT_NE(page.scanSheet()->confirmation(), nullptr);
  page.enableAnyway();
  EXPECT_TRUE(page.agentLiveAccess());
  EXPECT_FALSE(page.scanPhase().has_value());
}

TEST_F(AgentsPageTest, SetUpTextsAndCopyFeedback) {
  EXPECT_EQ(agentTomlText(QStringLiteral("/opt/a \"b\"\\c/tavlin")),
            QStringLiteral("[mcp_servers.tavlin]\ncommand = \"/opt/a \\\"b\\\"\\\\c/tavlin\"\nargs = [\"--mcp\"]\n"));
  EXPECT_EQ(agentCommandText(QStringLiteral("/opt/a \"b\"/tavlin")), QStringLiteral("\"/opt/a \"b\"/tavlin\" --mcp"));
  AgentsPage page;
  page.copyTomlButton()->click();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("[mcp_servers.tavlin]")));
  EXPECT_EQ(page.copyTomlButton()->text(), QStringLiteral("Copied"));
  clock.advance(Milliseconds(1000));
  page.copyJsonButton()->click();
  EXPECT_EQ(page.copyTomlButton()->text(), QStringLiteral("Copy TOML"));
  EXPECT_EQ(page.copyJsonButton()->text(), QStringLiteral("Copied"));
  clock.advance(Milliseconds(1500));  // the TOML copy's reset passes by
  EXPECT_EQ(page.copyJsonButton()->text(), QStringLiteral("Copied"));
  clock.advance(Milliseconds(600));
  EXPECT_EQ(page.copyJsonButton()->text(), QStringLiteral("Copy JSON"));
}

TEST_F(AgentsPageTest, ClientRowsFollowTheirStatus) {
  m_agentStatus = AgentConnect::Status{AgentConnect::Status::Kind::notConnected, {}};
  AgentsPage page;
  ASSERT_TRUE(waitFor([&] {
    return page.status(AgentConnect::Client::codex).kind == AgentConnect::Status::Kind::notConnected;
  }));
  QWidget* row = page.clientRow(AgentConnect::Client::claudeCode);
  auto* connect = row->findChild<SettingsPrimaryButton*>(QStringLiteral("connect"));
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(row->findChild<SettingsSecondaryButton*>(QStringLiteral("copyRegistration")), nullptr);
  connect->click();
  ASSERT_TRUE(waitFor([&] {
    return page.status(AgentConnect::Client::claudeCode).kind == AgentConnect::Status::Kind::connected;
  }));
  EXPECT_EQ(m_connectCalls.size(), 1u);
  EXPECT_EQ(agentFailureLine(AgentConnect::Status::failed(QStringLiteral("claude exited with 1"))),
            QStringLiteral("Couldn't connect: claude exited with 1"));
  m_bridgeFailure = QStringLiteral("the socket folder is not writable");
  AgentsPage failing;
  EXPECT_EQ(failing.accessRow()->caption()->text(),
            QStringLiteral("Couldn't start listening for agents: the socket folder is not writable. Switch this off "
                           "and on to try again."));
}

}  // namespace
}  // namespace brevio
