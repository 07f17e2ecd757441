// The vault scan before agent access goes on: findings, skipped files, the
// per-installation fingerprint key and the accepted-findings file.

#include "agent/VaultSecretScan.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace SecretScanner;

// Credentials are built from pieces so none sits in the source as a literal.
QString piece(const char* text, int times) { return QString::fromLatin1(text).repeated(times); }
const QString kGithub = "ghp_" + piece("aB3", 8);

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

class VaultScan : public testing::Test {
 protected:
  QString vault = test::makeTempFolder(QStringLiteral("vault"));
};

TEST_F(VaultScan, FindsATokenInASubfolderWithItsLineMaskAndFingerprint) {
  write(vault + "/meetings/standup.md", ("# Standup\n\nuse " + kGithub + " for the deploy\n").toUtf8());
  const VaultScanResult result = scanVault(vault);
  ASSERT_EQ(result.findings.size(), 1);
  const SecretFinding& finding = result.findings[0];
  EXPECT_EQ(finding.file, QStringLiteral("meetings/standup.md"));
  EXPECT_EQ(finding.line, 3);
  EXPECT_EQ(finding.ruleID, QStringLiteral("github_token"));
  EXPECT_EQ(finding.ruleLabel, QStringLiteral("GitHub token"));
  EXPECT_EQ(finding.maskedMatch, kGithub.left(4) + QChar(0x2026) + kGithub.right(2));
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(finding.fingerprint).hasMatch()) << finding.fingerprint.toStdString();
  EXPECT_TRUE(result.skipped.isEmpty());
  EXPECT_FALSE(finding.fingerprint.contains(kGithub));
}

TEST_F(VaultScan, FindsOneSecretOfEveryRuleAcrossTheVault) {
  const QString entropic = piece("abcdefghij", 2);
  const QList<std::pair<QString, QString>> planted{
      {"aws_access_key", "AKIA" + piece("AB12", 4)},
      {"aws_secret_key", "aws_secret_access_key = " + piece("0123456789abcdef", 2) + "01234567"},
      {"stripe_secret_key", "sk_live_" + piece("Ab1", 4)},
      {"ai_provider_key", "sk-ant-" + piece("xY9_", 6)},
      {"github_token", kGithub},
      {"slack_token", "xoxb-" + piece("12ab-", 3)},
      {"private_key", "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----"},
      {"jwt", "eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl"},
      {"url_credentials", "https://bob:" + entropic + "@git.example.com/repo"},
      {"authorization_header", "Authorization: Bearer abcdefgh12345678"},
      {"high_entropy_assignment", "token=" + entropic},
      {"gitlab_token", "glpat-" + piece("x1Y2", 5)},
      {"npm_token", "npm_" + piece("a1B2", 9)},
      {"google_api_key", "AIza" + piece("Sy7_-", 7)},
      {"sendgrid_api_key", "SG." + piece("ab1_", 5) + "cd." + piece("Ef2-", 10) + "xyz"},
      {"slack_webhook", "https://hooks.slack.com/services/T0000/B0000/" + piece("XyZ1", 6)},
      {"azure_storage_key", "AccountKey=" + piece("Ab9+", 22) + "=="},
      {"password_assignment", "password=Tr0ub4"},
  };
  for (const auto& [rule, secret] : planted)
    write(vault + "/rules/" + rule + ".md", ("notes\n\n" + secret + "\n").toUtf8());
  const VaultScanResult result = scanVault(vault);
  QStringList found;
  for (const SecretFinding& finding : result.findings) {
    EXPECT_EQ(finding.file, "rules/" + finding.ruleID + ".md");
    EXPECT_EQ(finding.line, 3) << finding.ruleID.toStdString();
    found.append(finding.ruleID);
  }
  QStringList expected;
  for (const auto& entry : planted) expected.append(entry.first);
  found.sort();
  expected.sort();
  EXPECT_EQ(found, expected);
}

TEST_F(VaultScan, ReadsOnlyTextNotesOutsideGitAndWithinTheSizeLimit) {
  const QByteArray secret = kGithub.toUtf8();
  write(vault + "/UPPER.MD", secret);
  write(vault + "/plain.txt", secret);
  write(vault + "/long.markdown", secret);
  write(vault + "/.git/COMMIT_EDITMSG.txt", secret);
  write(vault + "/.hidden/in-hidden.md", secret);
  QByteArray exact = secret + '\n';
  exact.append(QByteArray(kMaxScannedFileBytes - exact.size(), 'x'));
  write(vault + "/exact.md", exact);
  write(vault + "/over.md", exact + 'x');
  write(vault + "/latin1.md", QByteArray("caf\xE9 ") + secret);
  ASSERT_EQ(::mkfifo(QFile::encodeName(vault + "/pipe.md").constData(), 0600), 0);

  const VaultScanResult result = scanVault(vault);
  QStringList files;
  for (const SecretFinding& finding : result.findings) files.append(finding.file);
  // Plain string order: upper case before lower case, "." before letters.
  EXPECT_EQ(files, (QStringList{".hidden/in-hidden.md", "UPPER.MD", "exact.md", "plain.txt"}));
  ASSERT_EQ(result.skipped.size(), 3);
  EXPECT_EQ(result.skipped[0], (SkippedFile{"latin1.md", SkippedFile::Reason::unreadable}));
  EXPECT_EQ(result.skipped[1], (SkippedFile{"over.md", SkippedFile::Reason::tooLarge}));
  EXPECT_EQ(result.skipped[2], (SkippedFile{"pipe.md", SkippedFile::Reason::unreadable}));
  EXPECT_EQ(result.skipped[1].identity(), QStringLiteral("over.md:tooLarge"));
}

TEST_F(VaultScan, FollowsNoLinkAndScansWhatOneNamesWhereItLies) {
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  write(outside + "/secret.md", kGithub.toUtf8());
  write(vault + "/real.md", ("x\n" + kGithub).toUtf8());
  ASSERT_TRUE(QFile::link(outside + "/secret.md", vault + "/out-link.md"));
  ASSERT_TRUE(QFile::link(vault + "/real.md", vault + "/in-link.md"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(vault + "/pipe.md").constData(), 0600), 0);
  const VaultScanResult result = scanVault(vault);
  ASSERT_EQ(result.findings.size(), 1);
  EXPECT_EQ(result.findings[0].file, QStringLiteral("real.md"));
  EXPECT_EQ(result.skipped, (QList<SkippedFile>{{"pipe.md", SkippedFile::Reason::unreadable}}))
      << "a pipe is refused, never waited on";
}

TEST_F(VaultScan, ReportsFoldersItCannotEnterAndAMissingVault) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  write(vault + "/locked/a.md", kGithub.toUtf8());
  QFile::setPermissions(vault + "/locked", QFile::WriteOwner);
  const VaultScanResult result = scanVault(vault);
  QFile::setPermissions(vault + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(result.findings.isEmpty());
  EXPECT_EQ(result.skipped, (QList<SkippedFile>{{"locked", SkippedFile::Reason::enumerationFailed}}));
}

TEST_F(VaultScan, AMissingVaultIsOneFailedEnumeration) {
  const VaultScanResult result = scanVault(vault + "/gone");
  EXPECT_TRUE(result.findings.isEmpty());
  EXPECT_EQ(result.skipped, (QList<SkippedFile>{{"gone", SkippedFile::Reason::enumerationFailed}}));
}

TEST_F(VaultScan, OrdersFindingsByFileThenLineAndCountsOnlyLineFeeds) {
  write(vault + "/b.md", ("\n\n" + kGithub + "\n" + kGithub).toUtf8());
  write(vault + "/a/z.md", ("one\rtwo\r" + kGithub).toUtf8());
  const VaultScanResult result = scanVault(vault);
  ASSERT_EQ(result.findings.size(), 3);
  EXPECT_EQ(result.findings[0].file, QStringLiteral("a/z.md"));
  EXPECT_EQ(result.findings[0].line, 1);
  EXPECT_EQ(result.findings[1].line, 3);
  EXPECT_EQ(result.findings[2].line, 4);
  EXPECT_EQ(result.findings[1].identity(), "b.md:3:github_token:" + result.findings[1].fingerprint);
  EXPECT_EQ(scanVault(vault), result);
}

TEST(SecretMask, ShowsFourAndTwoCharactersOrBullets) {
  const QString bullet(QChar(0x2022));
  const QString ellipsis(QChar(0x2026));
  EXPECT_EQ(mask("abcde"), bullet.repeated(5));
  EXPECT_EQ(mask(" \t \n"), bullet);
  EXPECT_EQ(mask("abcdefg"), "abcd" + ellipsis + "fg");
  EXPECT_EQ(mask("  ab\ncd\r\nefgh  "), "abcd" + ellipsis + "gh");
}

TEST(SecretFingerprint, IgnoresWrappingButNotTheRule) {
  const QString block = "-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAK\n-----END RSA PRIVATE KEY-----";
  QString rewrapped = block;
  rewrapped.replace("MIIBOg", "MIIB\r\n Og");
  EXPECT_EQ(fingerprint(block, "private_key"), fingerprint(rewrapped, "private_key"));
  EXPECT_NE(fingerprint(block, "private_key"), fingerprint(block, "jwt"));
  EXPECT_EQ(fingerprint(block, "private_key").size(), 64);
}

TEST(SecretLines, StartAfterLineFeedsOnly) {
  EXPECT_EQ(lineStarts("a\nb\r\nc\rd"), (QList<qsizetype>{0, 2, 5}));
  const QList<qsizetype> starts{0, 2, 5};
  EXPECT_EQ(lineNumber(0, starts), 1);
  EXPECT_EQ(lineNumber(2, starts), 2);
  EXPECT_EQ(lineNumber(4, starts), 2);
  EXPECT_EQ(lineNumber(9, starts), 3);
  EXPECT_EQ(lineNumber(9, {0}), 1);
}

TEST(AcceptedFindings, SavedSortedOwnerOnlyAndReadBackStrictly) {
  QFile::remove(acceptedPath());
  EXPECT_TRUE(loadAccepted().isEmpty());
  write(acceptedPath(), R"({"a": 1})");
  EXPECT_TRUE(loadAccepted().isEmpty());
  write(acceptedPath(), "[\"a\", 3]");
  EXPECT_TRUE(loadAccepted().isEmpty());
  write(acceptedPath(), "not json");
  EXPECT_TRUE(loadAccepted().isEmpty());

  saveAccepted({"ffff", "0000", "aaaa"});
  QFile file(acceptedPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray(R"(["0000","aaaa","ffff"])"));
  EXPECT_EQ(permissionBits(acceptedPath()), 0600);
  EXPECT_EQ(loadAccepted(), (QSet<QString>{"ffff", "0000", "aaaa"}));
}

// One run of the application: scans the vault named by the environment, keeps
// what was not accepted (only under a persistent key), accepts everything when
// asked and writes the remaining fingerprints for the parent test to read.
TEST(AcceptedFindings, DISABLED_OneRunOfTheSettingsCheck) {
  const QString vault = qEnvironmentVariable("SCAN_VAULT");
  ASSERT_FALSE(vault.isEmpty());
  // The parent's data folder: every run belongs to one installation.
  qputenv("XDG_DATA_HOME", qgetenv("SCAN_DATA_HOME"));
  const VaultScanResult result = scanVault(vault);
  QSet<QString> accepted = loadAccepted();
  QStringList remaining;
  for (const SecretFinding& finding : result.findings) {
    if (hasPersistentFingerprintKey() && accepted.contains(finding.fingerprint)) continue;
    remaining.append(finding.fingerprint);
  }
  if (qEnvironmentVariableIsSet("SCAN_ACCEPT")) {
    for (const QString& print : remaining) accepted.insert(print);
    saveAccepted(accepted);
  }
  write(qEnvironmentVariable("SCAN_OUT"), remaining.join(u'\n').toUtf8());
}

QStringList remainingAfterRun(const QString& vault, const QString& out, bool accept) {
  QStringList environment{"SCAN_VAULT=" + vault, "SCAN_OUT=" + out,
                          "SCAN_DATA_HOME=" + qEnvironmentVariable("XDG_DATA_HOME")};
  if (accept) environment.append(QStringLiteral("SCAN_ACCEPT=1"));
  const test::ChildRun run =
      test::runTestInChild(QStringLiteral("AcceptedFindings.DISABLED_OneRunOfTheSettingsCheck"), environment);
  EXPECT_TRUE(run.passed) << run.output.toStdString();
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return {"unreadable"};
  return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(AcceptedFindings, StayAcceptedAcrossRunsUntilTheKeyIsLost) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QString out = test::makeTempFolder(QStringLiteral("out")) + "/remaining.txt";
  write(vault + "/note.md", ("deploy with " + kGithub).toUtf8());
  QFile::remove(acceptedPath());
  QFile::remove(fingerprintKeyPath());

  const QStringList first = remainingAfterRun(vault, out, true);
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(permissionBits(fingerprintKeyPath()), 0600);
  EXPECT_EQ(QFileInfo(fingerprintKeyPath()).size(), 32);
  EXPECT_EQ(remainingAfterRun(vault, out, false), QStringList{});

  // A new key voids every acceptance: the same secret fingerprints anew.
  QFile::remove(fingerprintKeyPath());
  const QStringList afterLoss = remainingAfterRun(vault, out, false);
  ASSERT_EQ(afterLoss.size(), 1);
  EXPECT_NE(afterLoss, first);

  // Neither file ever holds the secret.
  for (const QString& path : {acceptedPath(), fingerprintKeyPath()}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kGithub.toUtf8()));
  }
}

TEST(AcceptedFindings, AKeyOfTheWrongLengthIsReplacedAndTightened) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QString out = test::makeTempFolder(QStringLiteral("out")) + "/remaining.txt";
  write(vault + "/note.md", kGithub.toUtf8());
  write(fingerprintKeyPath(), "short");
  QFile::setPermissions(fingerprintKeyPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  EXPECT_EQ(remainingAfterRun(vault, out, false).size(), 1);
  EXPECT_EQ(QFileInfo(fingerprintKeyPath()).size(), 32);
  EXPECT_EQ(permissionBits(fingerprintKeyPath()), 0600);
}

}  // namespace
}  // namespace brevio
