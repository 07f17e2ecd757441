#include "brain/BrainTestSupport.h"
#include "brain/KeyStore.h"
#include "brain/KeychainStore.h"
#include "platform/core/Log.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;

class KeyStoreTest : public BrainTest {
 protected:
  void writeLegacyFile(const QString& account, const QByteArray& content) {
    const QString path = legacyKeyFilePath(account);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  bool legacyFileExists(const QString& account) { return QFile::exists(legacyKeyFilePath(account)); }
};

TEST_F(KeyStoreTest, AnAccountStoredNowhereLoadsNothingAndWritesNothing) {
  EXPECT_FALSE(loadAPIKey(QStringLiteral("glm-key")));
  EXPECT_EQ(keyring().writeCount(), 0);
  EXPECT_EQ(keyring().itemCount(), 0);
}

TEST_F(KeyStoreTest, StoringTrimsAndUpdatesOneItemInPlace) {
  ASSERT_TRUE(storeAPIKey(QStringLiteral("  sk-first\n"), QStringLiteral("kimi-key")));
  EXPECT_EQ(keyring().peek(QStringLiteral("Brevio-kimi-key")), QByteArray("sk-first"));
  ASSERT_TRUE(storeAPIKey(QStringLiteral("sk-second"), QStringLiteral("kimi-key")));
  EXPECT_EQ(keyring().itemCount(), 1);
  EXPECT_EQ(loadAPIKey(QStringLiteral("kimi-key")), QStringLiteral("sk-second"));
}

TEST_F(KeyStoreTest, StoringBlankTextDeletesTheItemAndTheLegacyFile) {
  storeAPIKey(QStringLiteral("sk"), QStringLiteral("xai-key"));
  writeLegacyFile(QStringLiteral("xai-key"), "old");
  EXPECT_TRUE(storeAPIKey(QStringLiteral("  \t "), QStringLiteral("xai-key")));
  EXPECT_FALSE(keyring().peek(QStringLiteral("Brevio-xai-key")));
  EXPECT_FALSE(legacyFileExists(QStringLiteral("xai-key")));
}

TEST_F(KeyStoreTest, ALegacyKeyFileMovesIntoTheKeyringOnce) {
  writeLegacyFile(QStringLiteral("anthropic-key"), "  sk-legacy \n");
  EXPECT_EQ(loadAPIKey(QStringLiteral("anthropic-key")), QStringLiteral("sk-legacy"));
  EXPECT_EQ(keyring().peek(QStringLiteral("Brevio-anthropic-key")), QByteArray("sk-legacy"));
  EXPECT_FALSE(legacyFileExists(QStringLiteral("anthropic-key")));
  EXPECT_EQ(loadAPIKey(QStringLiteral("anthropic-key")), QStringLiteral("sk-legacy"));
}

TEST_F(KeyStoreTest, ARefusedMoveStillGivesTheKeyAndKeepsTheFile) {
  writeLegacyFile(QStringLiteral("openai-key"), "sk-file");
  keyring().failWrites(SecretStatus::Denied);
  EXPECT_EQ(loadAPIKey(QStringLiteral("openai-key")), QStringLiteral("sk-file"));
  EXPECT_TRUE(legacyFileExists(QStringLiteral("openai-key")));
  keyring().failWrites(SecretStatus::Ok);
  EXPECT_EQ(loadAPIKey(QStringLiteral("openai-key")), QStringLiteral("sk-file"));
  EXPECT_FALSE(legacyFileExists(QStringLiteral("openai-key")));
}

TEST_F(KeyStoreTest, AFailedStoreIsLoggedWithoutTheValueAndLeavesTheFile) {
  LogCapture log;
  writeLegacyFile(QStringLiteral("glm-key"), "sk-old");
  keyring().failWrites(SecretStatus::NoBackend);
  EXPECT_FALSE(storeAPIKey(QStringLiteral("sk-secret-value"), QStringLiteral("glm-key")));
  EXPECT_TRUE(legacyFileExists(QStringLiteral("glm-key")));
  EXPECT_TRUE(log.contains(QStringLiteral("keychain write failed for glm-key")));
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("sk-secret-value")));
}

TEST_F(KeyStoreTest, MalformedItemsFallBackToTheLegacyFileAndAreOverwritten) {
  keyring().plant(QStringLiteral("Brevio-custom-key"), QByteArray("\xff\xfe\xfd", 3));
  EXPECT_EQ(KeychainStore::read(QStringLiteral("Brevio-custom-key")).failure,
            KeychainReadFailure{KeychainReadFailure::Kind::Malformed});
  EXPECT_FALSE(loadAPIKey(QStringLiteral("custom-key")));
  writeLegacyFile(QStringLiteral("custom-key"), "sk-custom");
  EXPECT_EQ(loadAPIKey(QStringLiteral("custom-key")), QStringLiteral("sk-custom"));
  EXPECT_EQ(keyring().peek(QStringLiteral("Brevio-custom-key")), QByteArray("sk-custom"));
}

TEST_F(KeyStoreTest, ReadFailuresAreTypedAndLoggedExceptMissing) {
  LogCapture log;
  keyring().failReads(QStringLiteral("Brevio-kimi-key"), SecretStatus::Cancelled);
  EXPECT_EQ(KeychainStore::read(QStringLiteral("Brevio-kimi-key")).failure->kind,
            KeychainReadFailure::Kind::Cancelled);
  EXPECT_TRUE(log.contains(QStringLiteral("reading Brevio-kimi-key failed")));
  log.clear();
  EXPECT_EQ(KeychainStore::read(QStringLiteral("Brevio-none")).failure->kind, KeychainReadFailure::Kind::Missing);
  EXPECT_TRUE(log.lines().isEmpty());

  EXPECT_EQ(KeychainReadFailure::fromStatus(SecretStatus::Denied, 5).status, 5);
  EXPECT_EQ(KeychainReadFailure::fromStatus(SecretStatus::NoBackend, 6).kind, KeychainReadFailure::Kind::Denied);
  EXPECT_EQ(KeychainReadFailure::fromStatus(SecretStatus::Other, 7).kind, KeychainReadFailure::Kind::Other);
}

// A keyring that is missing, locked, refusing or silent each tells the
// user what to do, and the read failure keeps which it was.
TEST_F(KeyStoreTest, EachKeyringFailureSaysWhatToDo) {
  struct Case {
    SecretStatus cause;
    const char* action;
  };
  QStringList seen;
  for (const Case& c : {Case{SecretStatus::NoBackend, "Install or start one"}, Case{SecretStatus::Locked, "Unlock it"},
                        Case{SecretStatus::Denied, "Allow Tavlin"}, Case{SecretStatus::TimedOut, "answer it"},
                        Case{SecretStatus::Cancelled, "Try again and allow"}, Case{SecretStatus::Other, "Try again"}}) {
    const QString message = keyringFailureMessage(c.cause);
    EXPECT_TRUE(message.contains(QLatin1String(c.action))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(u'.')) << message.toStdString();
    EXPECT_FALSE(seen.contains(message)) << message.toStdString();
    seen << message;
    EXPECT_EQ(keyNotSavedMessage(c.cause), QStringLiteral("Your key was not saved. ") + message);
    keyring().failReads(QStringLiteral("Brevio-kimi-key"), c.cause);
    EXPECT_EQ(KeychainStore::read(QStringLiteral("Brevio-kimi-key")).failure->cause, c.cause);
  }
}

TEST_F(KeyStoreTest, AnItemOfBlanksReadsAsEmptyText) {
  keyring().plant(QStringLiteral("Brevio-relay-token"), " \n ");
  EXPECT_EQ(KeychainStore::read(QStringLiteral("Brevio-relay-token")).value, QString());
}

TEST_F(KeyStoreTest, AccountNamesCannotLeaveTheDataFolder) {
  EXPECT_TRUE(legacyKeyFilePath(QStringLiteral("../escape")).isEmpty());
  EXPECT_FALSE(readLegacyKeyFile(QStringLiteral("..")));
  EXPECT_TRUE(legacyKeyFilePath(QStringLiteral("kimi-key")).endsWith(QStringLiteral("/Brevio/kimi-key")));
}

}  // namespace
}  // namespace brevio
