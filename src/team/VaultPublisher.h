#pragma once

#include "brain/BrainKind.h"
#include "platform/core/Log.h"
#include "team/TeamPaths.h"
#include "team/VaultPublisherIndex.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcVaultPublisher)

// What the publisher needs of the permission to write the notes of phone
// recordings; the devices folder fills it from its grant.
struct PhoneNotesAccess {
  std::function<BrainKind()> currentBrain;
  std::function<bool(BrainKind)> isGranted;
  std::function<bool(const QUrl&)> queueNote;
};

// Connects the vault with the personal sync that carries meeting notes to
// the user's own devices. It does no network work: once per pass the sync
// coordinator sweeps (which notes to send again, which published notes are
// gone), queues what the sweep returns and reports what it could queue; the
// phone's captures, meetings and delete requests are filed here too. Its
// state is the personal-publish index in the slot folder, which only this
// object reads or writes. Runs on the thread that made it; nothing throws.
class VaultPublisher {
 public:
  static constexpr char kCapabilitiesNoteId[] = "brevio-capabilities";
  static constexpr char kCapabilitiesText[] = "---\ntype: capabilities\ndelete: 1\n---\n";
  static constexpr qsizetype kMaxNoteBytes = 700'000;

  struct Share {
    QString noteId;
    QString markdown;
    bool operator==(const Share&) const = default;
  };
  struct SweepResult {
    QList<Share> shares;  // ascending syncId, the capabilities note last
    QStringList tombstones;
    int skippedOversize = 0;
    int trackedCount = 0;
    int unidentified = 0;
    bool operator==(const SweepResult&) const = default;
  };
  struct Summary {
    int published = 0;
    int oversize = 0;
    std::optional<QDateTime> lastSweepAt;
  };

  struct Gone {
    QString missing;  // the first path component that does not exist
  };
  struct CannotTell {
    QString reason;
  };
  struct StillThere {};
  using GoneCheck = std::variant<Gone, CannotTell, StillThere>;

  enum class DeleteKind { trashed, alreadyGone, kept };
  struct DeleteOutcome {
    DeleteKind kind = DeleteKind::alreadyGone;
    QString trashedTo;  // the note's new file, for `trashed`
    bool operator==(const DeleteOutcome&) const = default;
  };
  struct DeleteRequest {
    QString target;
    std::optional<QString> version;
  };

  // Without `explicitVaultRoot` every operation takes the vault folder of
  // the moment it runs.
  VaultPublisher(TeamPaths paths, std::optional<QString> explicitVaultRoot, PhoneNotesAccess phoneNotes);

  QString indexPath() const;

  // ---- Publishing: the caller's pass is sweep, queue the shares, forget
  // the tombstones, queue them, restoreTombstones (those that failed),
  // confirmEnqueued (the shares that were queued).
  SweepResult sweep(const QStringList& audience, const QDateTime& now);
  void confirmEnqueued(const QStringList& noteIds);
  void forget(const QStringList& syncIds);
  void restoreTombstones(const QStringList& syncIds);
  void markPublished(const QString& syncId, const QString& version, const QString& markdown);
  Summary summary();

  // ---- What the phone sends.
  // The filed file; none when nothing was filed (and the item is not handled).
  QCoro::Task<std::optional<QString>> fileCapture(QString identifier, QString markdown, QDateTime receivedAt);
  QCoro::Task<std::optional<QString>> fileIPhoneMeetings(QString identifier, QString markdown, QString phoneNote);
  // None when the request was not handled now and must come again.
  std::optional<DeleteOutcome> deleteFromPhone(const QString& identifier, const QString& target,
                                               const std::optional<QString>& version, const QDateTime& now);

  static std::optional<QString> phoneNotePath(const QString& text);
  // False when the phone meeting's name cannot be a file name here (too
  // long, even before a "-2" is added to tell two apart); true for any
  // other item.
  static bool phoneNoteNameFits(const QString& text);
  static std::optional<DeleteRequest> deleteRequest(const QString& text);
  static QString dayStamp(const QDateTime& date);
  static QString bodyWithoutFrontmatter(const QString& text);
  static QString digest(const QString& text);
  static GoneCheck goneCheck(const QString& path, const QString& root);

  // The index from memory, or read once from the file. A damaged file is
  // kept aside (logged) and the publisher carries on with a fresh index.
  PublishIndex loadIndex();
  void saveIndex(const PublishIndex& index);

 private:
  QString vaultRoot() const;
  void recordHandled(PublishIndex& index, const QString& identifier);

  TeamPaths m_paths;
  std::optional<QString> m_explicitVaultRoot;
  PhoneNotesAccess m_phoneNotes;
  std::optional<PublishIndex> m_cached;
  QMap<QString, PublishEntry> m_awaitingEnqueue;
  QMap<QString, PublishEntry> m_awaitingTombstone;
  // Why each entry was last not tombstoned, so a place that stays out of
  // reach is logged once, not at every sweep.
  QMap<QString, QString> m_reportedUnsure;
  std::optional<QStringList> m_awaitingCapabilities;
};

}  // namespace brevio
