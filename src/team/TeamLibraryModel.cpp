#include "team/TeamLibraryModel.h"

#include "platform/core/Clock.h"
#include "platform/core/JsonMembers.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "team/DamagedFile.h"
#include "team/DeviceNames.h"
#include "team/SharedNotesStore.h"
#include "team/TeamState.h"
#include "team/TeamSyncCoordinator.h"
#include "team/TeamText.h"
#include "vault/VaultStore.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamLibrary, "TeamLibrary")

namespace {

constexpr Milliseconds kRefreshInterval{20000};
// Sync writes the index and several note files in a burst; one refresh follows.
constexpr Milliseconds kChangeDebounce{250};

QString decisionsPath(const TeamPaths& paths) { return paths.root + QStringLiteral("/share-decisions.json"); }

constexpr Milliseconds kReceiptVisible{2200};
const QStringList kWholeTeam{QStringLiteral("@team")};

}  // namespace

std::pair<QString, QString> sharedNoteTitleAndBody(const QString& text, const QString& fallbackTitle) {
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (trimmedWhiteSpace(lines[i]).isEmpty()) continue;
    if (!lines[i].startsWith(QStringLiteral("# "))) break;
    return {lines[i].mid(2), trimmedWhiteSpaceAndNewlines(lines.mid(i + 1).join(u'\n'))};
  }
  return {fallbackTitle, text};
}

namespace {

constexpr char kWelcomeNote[] = "tavlin-example:welcome";

}  // namespace

QString teamShareText(const MeetingNote& note) {
  return QStringLiteral("# ") + note.title + QStringLiteral("\n\n") + VaultStore::shareableBody(note.body) + u'\n';
}

QStringList shareRecipients(const QList<TeamDevice>& roster) {
  std::optional<QString> myMember;
  for (const TeamDevice& device : roster)
    if (device.isSelf) {
      myMember = device.memberOf;
      break;
    }
  QSet<QString> members;
  QStringList names;
  for (const TeamDevice& device : roster) {
    if (device.pending || device.memberOf == myMember || members.contains(device.memberOf)) continue;
    members.insert(device.memberOf);
    names.append(memberDisplayName(device, roster));
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) < b.normalized(QString::NormalizationForm_C);
  });
  return names;
}

TeamShareState TeamLibraryModel::shareState(const MeetingNote& note) const {
  if (!m_enrolled || note.id == QLatin1String(kWelcomeNote)) return TeamShareState::unavailable;
  if (m_inFlight.contains(note.id)) return TeamShareState::sharing;
  const auto entry = m_decisions.shared.constFind(note.id);
  if (entry == m_decisions.shared.constEnd()) return TeamShareState::notShared;
  return SharedNotesStore::digest(teamShareText(note)) == entry->digest ? TeamShareState::shared : TeamShareState::changed;
}

TeamLibraryModel& TeamLibraryModel::shared() {
  static TeamLibraryModel* instance = new TeamLibraryModel;
  return *instance;
}

TeamLibraryModel::TeamLibraryModel(QObject* parent)
    : QObject(parent), m_decisions(TeamShareDecisions::fresh(Clock::shared().now())) {}

TeamLibraryModel::~TeamLibraryModel() { *m_alive = false; }

void TeamLibraryModel::attach(const TeamPaths& paths) {
  if (m_paths) return;
  // The personal space shares nothing with a team.
  if (paths.holdsPersonalMarker()) return;
  startReading(paths);
}

void TeamLibraryModel::attach(std::shared_ptr<TeamSyncCoordinator> coordinator) {
  if (m_coordinator || !coordinator || coordinator->paths().holdsPersonalMarker()) return;
  // A team service named while the app runs: the slot that was only read
  // until now is synced from here on.
  const bool readingAlready = m_paths.has_value();
  if (readingAlready && QFileInfo(m_paths->root).absoluteFilePath() !=
                            QFileInfo(coordinator->paths().root).absoluteFilePath())
    return;
  m_coordinator = std::move(coordinator);
  const std::shared_ptr<bool> alive = m_alive;
  m_coordinator->onPublished = [this, alive](const QString& noteId) {
    if (*alive) notePublished(noteId);
  };
  m_coordinator->start();
  if (!readingAlready) {
    startReading(m_coordinator->paths());
    return;
  }
  delete m_watcher;
  m_watcher = nullptr;
  followCoordinatorPasses();
  refresh();
}

void TeamLibraryModel::followCoordinatorPasses() {
  // Each pass of the coordinator is what changes the slot; a refresh asks
  // the service for the roster, so it must not follow every file the
  // refresh itself causes to be written.
  NotificationCenter::shared().observe(QString::fromLatin1(TeamSyncCoordinator::kRunFinished), this,
                                       [this](const QVariant&) { scheduleRefresh(); });
}

void TeamLibraryModel::startReading(const TeamPaths& paths) {
  m_paths = paths;
  loadDecisions();
  if (m_coordinator) {
    followCoordinatorPasses();
  } else {
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleRefresh(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { scheduleRefresh(); });
  }
  refresh();
  m_refreshLoop = Clock::shared().schedule(kRefreshInterval, [this] { refresh(); }, kRefreshInterval);
}

void TeamLibraryModel::scheduleRefresh() {
  m_debounce = Clock::shared().schedule(kChangeDebounce, [this] { refresh(); });
}

void TeamLibraryModel::refresh() {
  auto running = refreshNow();
  Q_UNUSED(running);
}

QCoro::Task<void> TeamLibraryModel::refreshNow() {
  if (!m_paths) co_return;
  if (m_refreshing) {
    // What changed meanwhile is read once the running refresh is done.
    m_refreshAgain = true;
    co_return;
  }
  const std::shared_ptr<bool> alive = m_alive;
  m_refreshing = true;
  watchSlot();
  const bool wasEnrolled = m_enrolled;
  const QString oldName = m_teamName;
  const QStringList oldRecipients = m_recipients;
  const QList<SharedNoteItem> oldNotes = m_sharedNotes;
  const std::shared_ptr<TeamSyncCoordinator> coordinator = m_coordinator;

  std::optional<TeamState> state;
  if (!m_paths->holdsPersonalMarker()) {
    if (coordinator) {
      const std::shared_ptr<TeamStore> store = coordinator->storePointer();
      QCoro::Task<void> loading = store->loadWhenAnswered();
      co_await loading;
      if (!*alive) co_return;
      state = store->state();
    } else {
      state = TeamState::read(*m_paths);
    }
  }
  if (!state || state->pending) {
    m_revoked = false;
    m_enrolled = false;
  } else {
    m_enrolled = !m_revoked;
    if (state->teamNamePlaintext) m_teamName = *state->teamNamePlaintext;
    bool goOn = true;
    if (coordinator) {
      std::optional<QList<TeamDevice>> roster;
      bool unauthorized = false;
      try {
        roster = co_await coordinator->store().wrapTeamKeyForPendingDevices();
      } catch (const TeamSyncError& error) {
        unauthorized = error.kind() == TeamSyncError::Kind::Unauthorized;
      } catch (...) {
      }
      if (!*alive) co_return;
      if (unauthorized) {
        m_revoked = true;
        m_enrolled = false;
        goOn = false;
      } else {
        if (m_revoked) {
          m_revoked = false;
          m_enrolled = true;
        }
        if (roster) {
          m_recipients = shareRecipients(*roster);
          // How many, not who: the log keeps no one's name.
          if (m_recipients != oldRecipients) {
            qCInfo(lcTeamLibrary).noquote() << "notes shared from here now reach"
                                            << (m_recipients.isEmpty() ? QStringLiteral("nobody else")
                                                : m_recipients.size() == 1
                                                    ? QStringLiteral("1 other member")
                                                    : QStringLiteral("%1 other members").arg(m_recipients.size()));
          }
          QMap<QString, QString> names = readDeviceNames(*m_paths);
          for (const TeamDevice& device : *roster) names.insert(device.deviceId, memberDisplayName(device, *roster));
          if (!roster->isEmpty() && coordinator->store().state()) {
            try {
              writeDeviceNames(names, *m_paths);
            } catch (...) {
            }
          }
        }
        co_await coordinator->refreshStatus();
        if (!*alive) co_return;
        if (coordinator->status().queueDepth == 0) m_inFlight.clear();
        takeCoordinatorError();
      }
    }
    if (goOn) loadSharedList(state->deviceId);
  }
  m_refreshing = false;
  if (m_enrolled != wasEnrolled || m_teamName != oldName || m_recipients != oldRecipients || m_sharedNotes != oldNotes)
    Q_EMIT changed();
  if (std::exchange(m_refreshAgain, false)) refresh();
}

void TeamLibraryModel::loadSharedList(const QString& ownDeviceId) {
  // A store of its own, read afresh: what sync wrote since the last refresh
  // must show.
  SharedNotesStore store(*m_paths);
  const QMap<QString, QString> names = readDeviceNames(*m_paths);
  QList<SharedNoteItem> items;
  QMap<QString, QString> versions;
  for (const SharedNotesStore::Entry& entry : store.entries()) {
    if (!versions.contains(entry.noteId)) versions.insert(entry.noteId, entry.version);
    if (entry.conflictOf) continue;
    if (entry.authorDeviceId == ownDeviceId) continue;
    const std::optional<QString> text = store.markdown(entry.noteId);
    if (!text) continue;
    auto [title, body] = sharedNoteTitleAndBody(*text, entry.name);
    SharedNoteItem item;
    item.id = entry.noteId;
    item.title = title;
    item.author = names.contains(entry.authorDeviceId) ? cleanedDeviceName(names.value(entry.authorDeviceId))
                                                       : QString();
    if (item.author.isEmpty()) item.author = QStringLiteral("A teammate");
    item.date = entry.sharedAt.value_or(entry.updatedAt);
    item.markdown = body;
    item.isNew = !m_decisions.seen.contains(entry.noteId) || m_decisions.seen.value(entry.noteId) != entry.version;
    items.append(item);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const SharedNoteItem& a, const SharedNoteItem& b) { return a.date > b.date; });
  m_sharedNotes = items;
  m_seenVersions = versions;
}

void TeamLibraryModel::watchSlot() {
  if (!m_watcher) return;
  const QString root = m_paths->root;
  QStringList wanted;
  for (const QString& path : {root, root + QStringLiteral("/shared"), root + QStringLiteral("/state.json"),
                              root + QStringLiteral("/share-decisions.json"),
                              root + QStringLiteral("/shared/index.json"), root + QStringLiteral("/device-names.json")})
    if (QFileInfo::exists(path)) wanted.append(path);
  // Files replaced by an atomic save leave the watch list; add them again.
  QStringList missing;
  const QStringList watched = m_watcher->files() + m_watcher->directories();
  for (const QString& path : wanted)
    if (!watched.contains(path)) missing.append(path);
  if (!missing.isEmpty()) m_watcher->addPaths(missing);
}

QString TeamLibraryModel::displayTeamName() const {
  return m_teamName.isEmpty() ? QStringLiteral("your team") : m_teamName;
}

int TeamLibraryModel::newSharedCount() const {
  return int(std::count_if(m_sharedNotes.begin(), m_sharedNotes.end(), [](const SharedNoteItem& item) { return item.isNew; }));
}

void TeamLibraryModel::markSeen(const SharedNoteItem& item) {
  if (!item.isNew) return;
  const auto version = m_seenVersions.constFind(item.id);
  if (version == m_seenVersions.constEnd()) return;
  m_decisions.seen.insert(item.id, *version);
  const auto listed = std::find_if(m_sharedNotes.begin(), m_sharedNotes.end(),
                                   [&](const SharedNoteItem& candidate) { return candidate.id == item.id; });
  const bool cleared = listed != m_sharedNotes.end() && listed->isNew;
  if (listed != m_sharedNotes.end()) listed->isNew = false;
  saveDecisions();
  if (cleared) Q_EMIT changed();
}

QList<std::pair<MeetingNote, QDateTime>> TeamLibraryModel::sharedOwnNotes(const QList<MeetingNote>& notes) const {
  QList<std::pair<MeetingNote, QDateTime>> own;
  for (const MeetingNote& note : notes) {
    const auto entry = m_decisions.shared.constFind(note.id);
    if (entry != m_decisions.shared.constEnd()) own.append({note, entry->publishedAt});
  }
  return own;
}

void TeamLibraryModel::loadDecisions() {
  if (m_paths) {
    const QString path = decisionsPath(*m_paths);
    if (auto loaded = TeamShareDecisions::read(path)) {
      m_decisions = std::move(*loaded);
      return;
    }
    // A damaged record still names what this computer shares: keep it to
    // look at rather than silently forgetting every share.
    if (QFileInfo::exists(path)) keepDamagedFileAside(path);
  }
  m_decisions = TeamShareDecisions::fresh(Clock::shared().now());
  saveDecisions();
}

// ---- Sharing --------------------------------------------------------------------

std::optional<QString> TeamLibraryModel::ensureSyncId(const MeetingNote& note) {
  if (const auto existing = VaultStore::frontmatterValue(QStringLiteral("syncId"), note.body)) return existing;
  const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  const QStringList stamped = VaultStore::stampSyncIds({{note.id, fresh, false}}, VaultStore::vaultRoot());
  if (stamped.isEmpty()) return std::nullopt;
  NotificationCenter::shared().post(QString::fromLatin1(VaultStore::kNotesChangedOnDisk));
  // Another writer may have stamped one first: the file's own value wins.
  if (const auto text = VaultStore::readText(note.id))
    if (const auto written = VaultStore::frontmatterValue(QStringLiteral("syncId"), *text)) return written;
  return fresh;
}

QCoro::Task<void> TeamLibraryModel::share(MeetingNote note) {
  const std::shared_ptr<TeamSyncCoordinator> coordinator = m_coordinator;
  if (!coordinator) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  const std::optional<QString> noteId = ensureSyncId(note);
  if (!noteId) {
    setLastError(QStringLiteral("Couldn't prepare this note for sharing."));
    co_return;
  }
  const QString text = teamShareText(note);
  const QString key = note.id;
  const auto previousEntry = m_decisions.shared.constFind(key);
  const std::optional<TeamShareDecisions::Shared> previous =
      previousEntry == m_decisions.shared.constEnd() ? std::nullopt : std::optional(*previousEntry);
  m_inFlight.insert(key);
  m_decisions.shared.insert(key, {*noteId, SharedNotesStore::digest(text), Clock::shared().now()});
  Q_EMIT changed();
  const bool queued = co_await coordinator->enqueueShare(*noteId, text, kWholeTeam);
  if (!*alive) co_return;
  if (!queued) {
    m_inFlight.remove(key);
    if (previous) m_decisions.shared.insert(key, *previous);
    else m_decisions.shared.remove(key);
    setLastError(QStringLiteral("Couldn't share this note. Nothing left this computer."));
    Q_EMIT changed();
    co_return;
  }
  m_decisions.privateNotes.remove(key);
  saveDecisions();
  showReceipt(previous ? QStringLiteral("Changes shared") : QStringLiteral("Shared with ") + teamLabel());
  co_await coordinator->refreshStatus();
  if (!*alive) co_return;
  if (coordinator->status().queueDepth == 0) m_inFlight.remove(key);
  takeCoordinatorError();
  Q_EMIT changed();
}

QCoro::Task<void> TeamLibraryModel::stopSharing(MeetingNote note) {
  const std::shared_ptr<TeamSyncCoordinator> coordinator = m_coordinator;
  if (!coordinator) co_return;
  const auto entry = m_decisions.shared.constFind(note.id);
  if (entry == m_decisions.shared.constEnd()) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  const QString noteId = entry->noteId;
  const bool queued = co_await coordinator->enqueueUnshare(noteId, kWholeTeam);
  if (!*alive) co_return;
  if (!queued) {
    setLastError(QStringLiteral("Couldn't stop sharing this note. Try again in a moment."));
    co_return;
  }
  m_decisions.shared.remove(note.id);
  m_decisions.privateNotes.insert(note.id);
  saveDecisions();
  showReceipt(QStringLiteral("No longer shared"));
  Q_EMIT changed();
}

void TeamLibraryModel::notePublished(const QString& noteId) {
  // The coordinator reports from its own turn; the marks change on the
  // model's thread.
  QMetaObject::invokeMethod(this, [this, noteId] {
    bool ended = false;
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
      const auto entry = m_decisions.shared.constFind(*it);
      if (entry != m_decisions.shared.constEnd() && entry->noteId == noteId) {
        it = m_inFlight.erase(it);
        ended = true;
      } else {
        ++it;
      }
    }
    if (ended) Q_EMIT changed();
  }, Qt::QueuedConnection);
}

void TeamLibraryModel::showReceipt(const QString& text) {
  m_receipt = text;
  m_receiptClear = Clock::shared().schedule(kReceiptVisible, [this] {
    m_receipt.reset();
    Q_EMIT changed();
  });
  Q_EMIT changed();
}

void TeamLibraryModel::setLastError(std::optional<QString> error) {
  if (m_lastError == error) return;
  m_lastError = std::move(error);
  Q_EMIT changed();
}

void TeamLibraryModel::takeCoordinatorError() {
  if (m_coordinator) setLastError(m_coordinator->currentStatus().lastError);
}

void TeamLibraryModel::setPreview(std::optional<MeetingNote> note) {
  if (m_preview == note) return;
  m_preview = std::move(note);
  Q_EMIT changed();
}

QString TeamLibraryModel::audienceLine() const {
  if (m_recipients.isEmpty()) return teamLabel();
  return teamLabel() + QStringLiteral(" \u00B7 ") + m_recipients.join(QStringLiteral(", "));
}

QString TeamLibraryModel::audienceSentence() const {
  if (m_recipients.isEmpty()) return QStringLiteral("Everyone on the team can read it.");
  if (m_recipients.size() == 1) return m_recipients.first() + QStringLiteral(" can read it.");
  return m_recipients.mid(0, m_recipients.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         m_recipients.last() + QStringLiteral(" can read it.");
}

void TeamLibraryModel::clearTeam() {
  m_enrolled = false;
  m_teamName.clear();
  m_recipients.clear();
  m_sharedNotes.clear();
  m_inFlight.clear();
  m_seenVersions.clear();
  m_decisions = TeamShareDecisions::fresh(Clock::shared().now());
  Q_EMIT changed();
}

void TeamLibraryModel::saveDecisions() {
  if (!m_paths) return;
  QString error;
  if (!m_decisions.write(decisionsPath(*m_paths), &error))
    qCCritical(lcTeamLibrary).noquote() << "could not save share decisions:" << error;
}

}  // namespace brevio
