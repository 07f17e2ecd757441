#include "devices/IPhoneNotesGrant.h"

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace brevio {
namespace {

class PhoneNotes : public testing::Test {
 protected:
  void SetUp() override {
    folder = test::makeTempFolder(QStringLiteral("phone-notes"));
    defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
    UserDefaults::overrideStandard(defaults.get());
    vault = folder + QStringLiteral("/vault");
    QDir().mkpath(vault + QStringLiteral("/meetings/2026/03"));
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, &context,
                     [this](const QString& name, const QVariant&) {
                       if (name == QLatin1String(kIPhoneNotesQueuedNotification)) ++posts;
                     });
  }
  void TearDown() override { UserDefaults::overrideStandard(nullptr); }

  QString writeNote(const QString& name, const QString& frontMatter) {
    const QString path = vault + QStringLiteral("/meetings/2026/03/") + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((QStringLiteral("---\ntitle: \"Phone call\"\ndate: 2026-03-02T09:00:00Z\n") + frontMatter +
                QStringLiteral("---\n\n# Phone call\n\n## Transcript\n\n[0:00] You: hello there\n"))
                   .toUtf8());
    return path;
  }

  IPhoneNotesGrant grantUsing(BrainKind kind) {
    return IPhoneNotesGrant(nullptr, [kind] { return kind; }, PendingSummaries(queueFile()));
  }
  IPhoneNotesGrant grant() { return grantUsing(BrainKind::Custom); }
  QString queueFile() const { return folder + QStringLiteral("/pending-summaries.json"); }

  ScopedVirtualClock clock;
  QString folder;
  QString vault;
  std::unique_ptr<UserDefaults> defaults;
  QObject context;
  int posts = 0;
};

TEST_F(PhoneNotes, NothingStoredIsNeitherGrantedNorStale) {
  for (const BrainKind kind : kAllBrainKinds) {
    EXPECT_FALSE(grant().isGranted(kind)) << brainKindRawValue(kind).toStdString();
    EXPECT_FALSE(grant().isStale(kind)) << brainKindRawValue(kind).toStdString();
  }
}

TEST_F(PhoneNotes, APermissionNamesOneProviderAndOneRelayRecipient) {
  grantUsing(BrainKind::BrevioCloud).grant(vault);
  EXPECT_EQ(defaults->string(QStringLiteral("iphoneNotesGrantedFor")), QStringLiteral("relay:anthropic/claude-haiku-5-5"));
  EXPECT_TRUE(grant().isGranted(BrainKind::BrevioCloud));
  EXPECT_TRUE(grant().isStale(BrainKind::OpenAI));

  grant().setRelayRecipient(QStringLiteral("openai/gpt-9"), QStringLiteral("OpenAI (GPT 9)"));
  EXPECT_FALSE(grant().isGranted(BrainKind::BrevioCloud));
  EXPECT_TRUE(grant().isStale(BrainKind::BrevioCloud));

  grantUsing(BrainKind::Custom).grant(vault);
  EXPECT_TRUE(grant().isGranted(BrainKind::Custom));
  EXPECT_FALSE(grant().isStale(BrainKind::Custom));
}

TEST_F(PhoneNotes, RecipientNames) {
  EXPECT_EQ(grant().recipientName(BrainKind::BrevioCloud), QStringLiteral("Tavlin AI (Anthropic, Claude Haiku 5.5)"));
  grant().setRelayRecipient(QStringLiteral("x/plain"), QStringLiteral("Plain Model"));
  EXPECT_EQ(grant().recipientName(BrainKind::BrevioCloud), QStringLiteral("Tavlin AI (Plain Model)"));
  EXPECT_EQ(grant().recipientName(BrainKind::Local), QStringLiteral("Local (Ollama)"));
  EXPECT_EQ(grant().grantKey(BrainKind::Xai), QStringLiteral("xai"));
}

TEST_F(PhoneNotes, AQueuedNoteIsDueAtOnceAndQueuedOnlyOnce) {
  const QString note = writeNote(QStringLiteral("call.md"), QStringLiteral("phoneNote: abc\nnoteBy: mac\n"));
  const IPhoneNotesGrant queuing = grantUsing(BrainKind::Custom);
  ASSERT_TRUE(queuing.queueNote(QUrl::fromLocalFile(note)));
  EXPECT_EQ(posts, 1);
  const std::vector<PendingSummaries::Entry> entries = PendingSummaries(queueFile()).entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].nextAt, Clock::shared().now());
  EXPECT_EQ(entries[0].attempts, 0);

  // The same file through a link is the same note.
  const QString link = folder + QStringLiteral("/link.md");
  ASSERT_TRUE(QFile::link(note, link));
  EXPECT_TRUE(queuing.queueNote(QUrl::fromLocalFile(link)));
  EXPECT_TRUE(queuing.queueNote(QUrl::fromLocalFile(note)));
  EXPECT_EQ(PendingSummaries(queueFile()).entries().size(), 1u);
  EXPECT_EQ(posts, 1);
}

TEST_F(PhoneNotes, GrantingQueuesOnlyNotesWaitingForThisMachine) {
  const QString waiting = writeNote(QStringLiteral("a.md"), QStringLiteral("phoneNote: a\nnoteBy: mac\n"));
  writeNote(QStringLiteral("b.md"), QStringLiteral("phoneNote: b\nnoteBy: mac\nnotes: done\n"));
  writeNote(QStringLiteral("c.md"), QStringLiteral("phoneNote: c\nnoteBy: phone\n"));
  writeNote(QStringLiteral("d.md"), QString());
  writeNote(QStringLiteral("e.md"), QStringLiteral("noteBy: mac\n"));  // not a phone recording
  grantUsing(BrainKind::Anthropic).grant(vault);
  const std::vector<PendingSummaries::Entry> entries = PendingSummaries(queueFile()).entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(QFileInfo(entries[0].note.toLocalFile()).canonicalFilePath(), QFileInfo(waiting).canonicalFilePath());
  EXPECT_EQ(posts, 2);  // the queued note, then the permission

  posts = 0;
  const QString empty = folder + QStringLiteral("/empty-vault");
  QDir().mkpath(empty);
  grantUsing(BrainKind::Anthropic).grant(empty);
  EXPECT_EQ(posts, 1);
}

TEST_F(PhoneNotes, WhoWritesANote) {
  const QString phone = QStringLiteral("---\ntitle: x\nphoneNote: abc\n---\n\nbody\n");
  const QString own = QStringLiteral("---\ntitle: x\n---\n\nbody\n");
  EXPECT_EQ(grant().writerFor(phone, BrainKind::Custom), PhoneNoteWriter::notAllowed);
  EXPECT_EQ(grant().writerFor(own, BrainKind::Custom), PhoneNoteWriter::caller);
  EXPECT_EQ(grant().writerFor(own, BrainKind::BrevioCloud), PhoneNoteWriter::caller);
  grantUsing(BrainKind::Custom).grant(vault);
  EXPECT_EQ(grant().writerFor(phone, BrainKind::Custom), PhoneNoteWriter::caller);
  EXPECT_EQ(grant().writerFor(phone, BrainKind::BrevioCloud), PhoneNoteWriter::notAllowed);
  grantUsing(BrainKind::BrevioCloud).grant(vault);
  EXPECT_EQ(grant().writerFor(phone, BrainKind::BrevioCloud), PhoneNoteWriter::relay);
}

}  // namespace
}  // namespace brevio
