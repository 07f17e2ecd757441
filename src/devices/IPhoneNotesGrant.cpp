#include "devices/IPhoneNotesGrant.h"

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "vault/VaultStore.h"

#include <QFileInfo>

namespace brevio {
namespace {

// The same file reached through another path (a link) is the same note.
QString resolvedPath(const QUrl& note) {
  const QString path = note.toLocalFile();
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

bool hasFrontmatterKey(const QString& key, const QString& text) {
  return VaultStore::frontmatterValue(key, text).has_value();
}

}  // namespace

IPhoneNotesGrant::IPhoneNotesGrant(UserDefaults* defaults, std::function<BrainKind()> currentBrain,
                                   PendingSummaries pending)
    : m_defaults(defaults), m_currentBrain(std::move(currentBrain)), m_pending(std::move(pending)) {}

UserDefaults& IPhoneNotesGrant::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

std::pair<QString, QString> IPhoneNotesGrant::relayRecipient() const {
  const auto id = defaults().string(QString::fromLatin1(kIPhoneNotesRelayRecipientKey));
  const auto name = defaults().string(QString::fromLatin1(kIPhoneNotesRelayRecipientNameKey));
  return {id && !id->isEmpty() ? *id : QStringLiteral("anthropic/claude-haiku-5-5"),
          name && !name->isEmpty() ? *name : QStringLiteral("Anthropic (Claude Haiku 5.5)")};
}

void IPhoneNotesGrant::setRelayRecipient(const QString& recipient, const QString& name) const {
  defaults().set(QString::fromLatin1(kIPhoneNotesRelayRecipientKey), recipient);
  defaults().set(QString::fromLatin1(kIPhoneNotesRelayRecipientNameKey), name);
}

QString IPhoneNotesGrant::grantKey(BrainKind kind) const {
  if (kind == BrainKind::BrevioCloud) return QStringLiteral("relay:") + relayRecipient().first;
  return brainKindRawValue(kind);
}

QString IPhoneNotesGrant::recipientName(BrainKind kind) const {
  if (kind != BrainKind::BrevioCloud) return brainKindTitle(kind);
  QString name = relayRecipient().second;
  name.replace(QStringLiteral(" ("), QStringLiteral(", "));
  name.remove(QLatin1Char(')'));
  return QStringLiteral("Tavlin AI (") + name + QLatin1Char(')');
}

bool IPhoneNotesGrant::isGranted(BrainKind kind) const {
  const auto stored = defaults().string(QString::fromLatin1(kIPhoneNotesGrantedForKey));
  return stored && *stored == grantKey(kind);
}

bool IPhoneNotesGrant::isStale(BrainKind kind) const {
  const auto stored = defaults().string(QString::fromLatin1(kIPhoneNotesGrantedForKey));
  return stored && *stored != grantKey(kind);
}

BrainKind IPhoneNotesGrant::currentBrain() const { return m_currentBrain ? m_currentBrain() : resolveCurrentBrainKind(); }

void IPhoneNotesGrant::grant(const QString& vault) const {
  defaults().set(QString::fromLatin1(kIPhoneNotesGrantedForKey), grantKey(currentBrain()));
  for (const MeetingNote& note : VaultStore::listNotes(vault)) {
    // Only recordings made on the phone wait for this permission; a note of
    // this computer's own that happens to carry "noteBy" is not the phone's.
    const bool waitsForThisComputer =
        hasFrontmatterKey(QStringLiteral("phoneNote"), note.body) &&
        VaultStore::frontmatterValue(QStringLiteral("noteBy"), note.body) == QStringLiteral("mac");
    if (waitsForThisComputer && !hasFrontmatterKey(QStringLiteral("notes"), note.body))
      queueNote(QUrl::fromLocalFile(note.id));
  }
  NotificationCenter::shared().post(QLatin1String(kIPhoneNotesQueuedNotification));
}

bool IPhoneNotesGrant::queueNote(const QUrl& note) const {
  const QString path = resolvedPath(note);
  for (const PendingSummaries::Entry& entry : m_pending.entries())
    if (resolvedPath(entry.note) == path) return true;
  // Queued as if 900 s ago, so it is due at once.
  const QDateTime queuedAt = Clock::shared().now().addSecs(-PendingSummaries::kFirstTryDelay);
  if (!m_pending.add(QUrl::fromLocalFile(path), queuedAt)) return false;
  NotificationCenter::shared().post(QLatin1String(kIPhoneNotesQueuedNotification));
  return true;
}

PhoneNoteWriter IPhoneNotesGrant::writerFor(const QString& noteText, BrainKind kind) const {
  const bool phoneNote = hasFrontmatterKey(QStringLiteral("phoneNote"), noteText);
  if (phoneNote && !isGranted(kind)) return PhoneNoteWriter::notAllowed;
  if (kind != BrainKind::BrevioCloud || !phoneNote) return PhoneNoteWriter::caller;
  return PhoneNoteWriter::relay;
}

}  // namespace brevio
