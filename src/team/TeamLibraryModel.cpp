#include "team/TeamLibraryModel.h"

#include "platform/core/Clock.h"
#include "platform/core/JsonMembers.h"
#include "platform/core/Log.h"
#include "team/SharedNotesStore.h"
#include "team/TeamState.h"
#include "vault/VaultStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamLibrary, "TeamLibrary")

namespace {

constexpr Milliseconds kRefreshInterval{20000};
// Sync writes the index and several note files in a burst; one refresh follows.
constexpr Milliseconds kChangeDebounce{250};

bool isWhiteSpace(QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedWhiteSpace(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isWhiteSpace(text[start])) ++start;
  while (end > start && isWhiteSpace(text[end - 1])) --end;
  return text.mid(start, end - start);
}

QString trimmedWhiteSpaceAndNewlines(const QString& text) {
  const auto blank = [](QChar c) { return isWhiteSpace(c) || c == u'\n' || c == u'\r' || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

QString personalMarkerPath(const TeamPaths& paths) { return paths.root + QStringLiteral("/personal.marker"); }
QString decisionsPath(const TeamPaths& paths) { return paths.root + QStringLiteral("/share-decisions.json"); }

// Device id -> display name; empty when the file is absent or undecodable.
QMap<QString, QString> readDeviceNames(const TeamPaths& paths) {
  QFile file(paths.root + QStringLiteral("/device-names.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  return jsonTextMap(document.object()).value_or(QMap<QString, QString>{});
}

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

QString cleanedDeviceName(const QString& name) {
  QStringList pieces;
  QString piece;
  for (const QChar c : name) {
    const bool breaks = isWhiteSpace(c) || c == u'\n' || c == u'\r' || c.category() == QChar::Separator_Line ||
                        c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Control;
    if (!breaks) {
      piece.append(c);
    } else if (!piece.isEmpty()) {
      pieces.append(piece);
      piece.clear();
    }
  }
  if (!piece.isEmpty()) pieces.append(piece);
  const QString cleaned = trimmedWhiteSpace(pieces.join(u' ').left(60));
  return cleaned.isEmpty() ? name : cleaned;
}

namespace {

// The body as shared: no front matter, cut before its "## Transcript"
// section, without its first "# " line, trimmed.
QString shareableBody(const QString& text) {
  QStringList lines = VaultStore::bodyAfterFrontmatter(text).split(u'\n');
  const auto transcript = std::find(lines.begin(), lines.end(), QStringLiteral("## Transcript"));
  lines.erase(transcript, lines.end());
  const auto title = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QStringLiteral("# ")); });
  if (title != lines.end()) lines.erase(title);
  return trimmedWhiteSpaceAndNewlines(lines.join(u'\n'));
}

constexpr char kWelcomeNote[] = "tavlin-example:welcome";

}  // namespace

QString teamShareText(const MeetingNote& note) {
  return QStringLiteral("# ") + note.title + QStringLiteral("\n\n") + shareableBody(note.body) + u'\n';
}

QString teamTextDigest(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

TeamShareState TeamLibraryModel::shareState(const MeetingNote& note) const {
  if (!m_enrolled || note.id == QLatin1String(kWelcomeNote)) return TeamShareState::unavailable;
  const auto entry = m_decisions.shared.constFind(note.id);
  if (entry == m_decisions.shared.constEnd()) return TeamShareState::notShared;
  return teamTextDigest(teamShareText(note)) == entry->digest ? TeamShareState::shared : TeamShareState::changed;
}

TeamLibraryModel& TeamLibraryModel::shared() {
  static TeamLibraryModel* instance = new TeamLibraryModel;
  return *instance;
}

TeamLibraryModel::TeamLibraryModel(QObject* parent)
    : QObject(parent), m_decisions(TeamShareDecisions::fresh(Clock::shared().now())) {}

TeamLibraryModel::~TeamLibraryModel() = default;

void TeamLibraryModel::attach(const TeamPaths& paths) {
  if (m_paths) return;
  // The personal space shares nothing with a team.
  if (QFileInfo::exists(personalMarkerPath(paths))) return;
  m_paths = paths;
  loadDecisions();
  m_watcher = new QFileSystemWatcher(this);
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleRefresh(); });
  connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { scheduleRefresh(); });
  refresh();
  m_refreshLoop = Clock::shared().schedule(kRefreshInterval, [this] { refresh(); }, kRefreshInterval);
}

void TeamLibraryModel::scheduleRefresh() {
  m_debounce = Clock::shared().schedule(kChangeDebounce, [this] { refresh(); });
}

void TeamLibraryModel::refresh() {
  if (!m_paths) return;
  watchSlot();
  const bool wasEnrolled = m_enrolled;
  const QString oldName = m_teamName;
  const QList<SharedNoteItem> oldNotes = m_sharedNotes;

  const std::optional<TeamState> state =
      QFileInfo::exists(personalMarkerPath(*m_paths)) ? std::nullopt : TeamState::read(*m_paths);
  if (!state || state->pending) {
    m_enrolled = false;
  } else {
    m_enrolled = true;
    if (state->teamNamePlaintext) m_teamName = *state->teamNamePlaintext;
    loadSharedList(state->deviceId);
  }
  if (m_enrolled != wasEnrolled || m_teamName != oldName || m_sharedNotes != oldNotes) Q_EMIT changed();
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
    item.author = names.value(entry.authorDeviceId, QStringLiteral("A teammate"));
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
  const QString root = m_paths->root;
  QStringList wanted;
  for (const QString& path : {root, root + QStringLiteral("/shared"), root + QStringLiteral("/state.json"),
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
    if (auto loaded = TeamShareDecisions::read(decisionsPath(*m_paths))) {
      m_decisions = std::move(*loaded);
      return;
    }
  }
  // Absent and damaged files alike start a fresh record, written at once.
  m_decisions = TeamShareDecisions::fresh(Clock::shared().now());
  saveDecisions();
}

void TeamLibraryModel::saveDecisions() {
  if (!m_paths) return;
  QString error;
  if (!m_decisions.write(decisionsPath(*m_paths), &error))
    qCCritical(lcTeamLibrary).noquote() << "could not save share decisions:" << error;
}

}  // namespace brevio
