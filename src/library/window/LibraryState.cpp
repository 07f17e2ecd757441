#include "library/window/LibraryState.h"

#include "platform/core/ParallelWork.h"
#include "team/TeamLibraryModel.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace brevio {
namespace {

// The agent probe runs once per process, and only for the welcome note.
bool g_agentProbeRan = false;

// Runs `work` on the thread pool and hands its result to `done` on the
// context's thread, unless the context is gone by then.
template <typename Work, typename Done>
void offMainThread(QObject* context, Work work, Done done) {
  using Result = std::invoke_result_t<Work>;
  auto* watcher = new QFutureWatcher<Result>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
    if constexpr (std::is_void_v<Result>) {
      done();
    } else {
      done(watcher->result());
    }
    watcher->deleteLater();
  });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace

bool sameTag(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

LibraryState& LibraryState::shared() {
  static LibraryState* state = new LibraryState();
  return *state;
}

LibraryState::~LibraryState() {
  for (QFutureWatcherBase* running : findChildren<QFutureWatcherBase*>(Qt::FindDirectChildrenOnly))
    running->waitForFinished();
}

LibraryState::LibraryState(LibraryServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
  setTeam(TeamLibraryModel::shared());
  if (m_services.calendarAuthorization) {
    const LibraryCalendarStatus status = m_services.calendarAuthorization();
    m_calendarGranted = status == LibraryCalendarStatus::fullAccess;
    m_calendarDenied = status == LibraryCalendarStatus::restricted || status == LibraryCalendarStatus::denied;
  }
}

// ---- Setters -----------------------------------------------------------------

void LibraryState::setTeam(TeamLibraryModel& team) {
  if (m_team == &team) return;
  if (m_team) disconnect(m_team, nullptr, this, nullptr);
  m_team = &team;
  connect(m_team, &TeamLibraryModel::changed, this, [this] { notify(Field::team); });
  notify(Field::team);
}

#define BREVIO_LIBRARY_SET(field, member, value) \
  do {                                           \
    if (member == (value)) return;               \
    member = (value);                            \
    notify(Field::field);                        \
  } while (false)

void LibraryState::setNotes(const QList<MeetingNote>& notes) {
  QList<QString> texts;
  texts.reserve(notes.size());
  for (const MeetingNote& note : notes) texts.append(searchableText(note));
  setScannedNotes(notes, texts);
}

void LibraryState::setScannedNotes(const QList<MeetingNote>& notes, const QList<QString>& texts) {
  if (m_notes == notes) return;
  m_notes = notes;
  m_searchTexts = texts;
  m_visible.reset();
  notify(Field::notes);
}
void LibraryState::setShowingShared(bool showing) { BREVIO_LIBRARY_SET(showingShared, m_showingShared, showing); }
void LibraryState::setSharedSelection(const std::optional<QString>& id) {
  BREVIO_LIBRARY_SET(sharedSelection, m_sharedSelection, id);
}
void LibraryState::setSelection(const std::optional<QString>& id) { BREVIO_LIBRARY_SET(selection, m_selection, id); }
void LibraryState::setQuery(const QString& query) {
  if (m_query == query) return;
  m_query = query;
  m_visible.reset();
  notify(Field::query);
}
void LibraryState::setActiveTag(const std::optional<QString>& tag) {
  if (m_activeTag == tag) return;
  m_activeTag = tag;
  m_visible.reset();
  notify(Field::activeTag);
}
void LibraryState::setUpcoming(const QList<MeetingInfo>& meetings) {
  BREVIO_LIBRARY_SET(upcoming, m_upcoming, meetings);
}
void LibraryState::setCalendarGranted(bool granted) {
  BREVIO_LIBRARY_SET(calendarGranted, m_calendarGranted, granted);
}
void LibraryState::setCalendarDenied(bool denied) { BREVIO_LIBRARY_SET(calendarDenied, m_calendarDenied, denied); }
void LibraryState::setShowingSettings(bool showing) {
  BREVIO_LIBRARY_SET(showingSettings, m_showingSettings, showing);
}
void LibraryState::setSettingsTab(SettingsTab tab) { BREVIO_LIBRARY_SET(settingsTab, m_settingsTab, tab); }
void LibraryState::setShowingBrainSetup(bool showing) {
  BREVIO_LIBRARY_SET(showingBrainSetup, m_showingBrainSetup, showing);
}
void LibraryState::setShowingDictationSetup(bool showing) {
  BREVIO_LIBRARY_SET(showingDictationSetup, m_showingDictationSetup, showing);
}
void LibraryState::setShowingDictationAnnounce(bool showing) {
  BREVIO_LIBRARY_SET(showingDictationAnnounce, m_showingDictationAnnounce, showing);
}
void LibraryState::setAppAnnounce(const std::optional<AppAnnounceKind>& kind) {
  BREVIO_LIBRARY_SET(appAnnounce, m_appAnnounce, kind);
}
void LibraryState::setExample(const std::optional<MeetingNote>& example) {
  BREVIO_LIBRARY_SET(example, m_example, example);
}
void LibraryState::setSplashVisible(bool visible) { BREVIO_LIBRARY_SET(splashVisible, m_splashVisible, visible); }
void LibraryState::setLoadedOnce(bool loaded) { BREVIO_LIBRARY_SET(loadedOnce, m_loadedOnce, loaded); }
void LibraryState::setExternalChangePending(bool pending) {
  BREVIO_LIBRARY_SET(externalChangePending, m_externalChangePending, pending);
}
void LibraryState::setMarkAnchor(const std::optional<QString>& anchor) {
  BREVIO_LIBRARY_SET(markAnchor, m_markAnchor, anchor);
}

#undef BREVIO_LIBRARY_SET

void LibraryState::requestSearchFocus() {
  ++m_searchFocusRequest;
  notify(Field::searchFocusRequest);
}

void LibraryState::requestDelete() {
  ++m_deleteRequest;
  notify(Field::deleteRequest);
}

void LibraryState::editMarks(const std::function<void(QSet<QString>&)>& edit) {
  edit(m_marked);
  notify(Field::marked);
}

// ---- Derived values ----------------------------------------------------------

QList<MeetingNote> LibraryState::visibleNotes() const {
  if (m_visible) return *m_visible;
  QList<MeetingNote> list;
  QList<QString> texts;
  if (m_activeTag) {
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
      const QStringList& tags = m_notes[i].tags;
      if (std::any_of(tags.begin(), tags.end(), [&](const QString& t) { return sameTag(t, *m_activeTag); })) {
        list.append(m_notes[i]);
        texts.append(m_searchTexts.value(i));
      }
    }
  } else {
    list = m_notes;
    texts = m_searchTexts;
  }
  m_visible = m_query.isEmpty() ? list : searchNotes(m_query, list, texts);
  return *m_visible;
}

QString searchableText(const MeetingNote& note) { return (note.title + QLatin1Char('\n') + note.body).toLower(); }

QList<MeetingNote> searchNotes(const QString& query, const QList<MeetingNote>& notes, const QList<QString>& texts) {
  QStringList words;
  QString pending;
  for (const QChar c : query.toLower()) {
    if (!c.isSpace()) {
      pending.append(c);
    } else if (!pending.isEmpty()) {
      words.append(std::exchange(pending, {}));
    }
  }
  if (!pending.isEmpty()) words.append(pending);
  if (words.isEmpty()) return notes;
  struct Scored {
    qsizetype score;
    qsizetype index;
  };
  // Every word's occurrences, or 0 when a word is missing.
  const auto scoreOf = [&words](const QString& text) {
    qsizetype score = 0;
    for (const QString& word : words) {
      qsizetype count = 0;
      for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + word.size())) ++count;
      if (count == 0) return qsizetype(0);
      score += count;
    }
    return score;
  };
  // Scored on all cores: a keystroke goes over every note's text.
  std::vector<qsizetype> scores(size_t(notes.size()));
  forEachInParallel(notes.size(), [&](qsizetype i) {
    scores[size_t(i)] = i < texts.size() ? scoreOf(texts[i]) : scoreOf(searchableText(notes[i]));
  });
  std::vector<Scored> kept;
  for (qsizetype i = 0; i < notes.size(); ++i)
    if (scores[size_t(i)] > 0) kept.push_back({scores[size_t(i)], i});
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  QList<MeetingNote> result;
  result.reserve(qsizetype(kept.size()));
  for (const Scored& scored : kept) result.append(notes[scored.index]);
  return result;
}

QStringList LibraryState::allTags() const {
  QSet<QString> seen;
  QStringList kept;
  for (const MeetingNote& note : m_notes) {
    for (const QString& tag : note.tags) {
      const QString lower = tag.toLower();
      if (seen.contains(lower)) continue;
      seen.insert(lower);
      kept.append(tag);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  return kept;
}

bool LibraryState::showsExample() const { return m_example && m_query.isEmpty() && !m_activeTag; }

int LibraryState::noteCount(const QString& tag) const {
  return int(std::count_if(m_notes.begin(), m_notes.end(), [&](const MeetingNote& note) {
    return std::any_of(note.tags.begin(), note.tags.end(), [&](const QString& t) { return sameTag(t, tag); });
  }));
}

QList<MeetingNote> LibraryState::deletionTargets() const {
  QList<MeetingNote> targets;
  if (!m_marked.isEmpty()) {
    for (const MeetingNote& note : m_notes)
      if (m_marked.contains(note.id)) targets.append(note);
    return targets;
  }
  if (m_selection) {
    if (const MeetingNote* selected = note(*m_selection)) targets.append(*selected);
  }
  return targets;
}

const MeetingNote* LibraryState::note(const QString& id) const {
  for (const MeetingNote& n : m_notes)
    if (n.id == id) return &n;
  return nullptr;
}

// ---- Loading -----------------------------------------------------------------

void LibraryState::reload() {
  if (m_frozen) return;
  const int generation = ++m_reloadGeneration;
  notify(Field::reloadGeneration);

  const QString vault = m_services.vaultRoot ? m_services.vaultRoot() : QString();
  auto list = m_services.listNotes;
  QPointer<LibraryState> self(this);
  offMainThread(
      this,
      [list, vault] {
        std::pair<QList<MeetingNote>, QList<QString>> scan;
        if (list) scan.first = list(vault);
        scan.second.resize(scan.first.size());
        forEachInParallel(scan.first.size(), [&](qsizetype i) { scan.second[i] = searchableText(scan.first[i]); });
        return scan;
      },
      [self, generation](const std::pair<QList<MeetingNote>, QList<QString>>& scan) {
        if (self) self->applyScan(generation, scan.first, scan.second);
      });

  refreshUpcoming();

  if (m_services.calendarAuthorization) {
    const LibraryCalendarStatus status = m_services.calendarAuthorization();
    setCalendarGranted(status == LibraryCalendarStatus::fullAccess);
    setCalendarDenied(status == LibraryCalendarStatus::restricted || status == LibraryCalendarStatus::denied);
  }
}

void LibraryState::applyScan(int generation, const QList<MeetingNote>& scanned, const QList<QString>& texts) {
  if (generation != m_reloadGeneration) return;
  const bool hadLoaded = m_loadedOnce;
  setScannedNotes(scanned, texts);
  if (!m_loadedOnce) {
    m_loadedOnce = true;
    notify(Field::loadedOnce);
  }
  if (m_services.setExampleEligibilityOnce) m_services.setExampleEligibilityOnce(scanned.size());
  setExample(m_services.exampleNote ? m_services.exampleNote() : std::nullopt);

  if (!hadLoaded) {
    if (scanned.isEmpty() && !m_selection && m_example) setSelection(QString::fromLatin1(kWelcomeNoteId));
    const bool agentDone = m_services.agentStepDone ? m_services.agentStepDone() : true;
    if (m_example && !g_agentProbeRan && !agentDone) {
      g_agentProbeRan = true;
      if (auto probe = m_services.probeAgents) offMainThread(this, [probe] { probe(); }, [] {});
    }
  }

  if (m_externalChangePending) {
    setExternalChangePending(false);
    ++m_externalRevision;
    notify(Field::externalRevision);
  }

  QSet<QString> ids;
  for (const MeetingNote& note : m_notes) ids.insert(note.id);
  editMarks([&](QSet<QString>& marked) { marked.intersect(ids); });
  if (m_markAnchor && !ids.contains(*m_markAnchor)) setMarkAnchor(std::nullopt);

  if (m_selection && !ids.contains(*m_selection)) {
    const bool keepsWelcome = *m_selection == QLatin1String(kWelcomeNoteId) && m_example;
    if (!keepsWelcome) setSelection(std::nullopt);
  }

  if (m_activeTag) {
    const QStringList tags = allTags();
    if (std::none_of(tags.begin(), tags.end(), [&](const QString& t) { return sameTag(t, *m_activeTag); }))
      setActiveTag(std::nullopt);
  }
  Q_EMIT reloadApplied();
}

void LibraryState::refreshExample() {
  if (m_frozen) return;
  setExample(m_services.exampleNote ? m_services.exampleNote() : std::nullopt);
  if (!m_example && m_selection == QString::fromLatin1(kWelcomeNoteId)) setSelection(std::nullopt);
}

void LibraryState::refreshUpcoming() {
  auto upcoming = m_services.upcoming;
  if (!upcoming) return;
  QPointer<LibraryState> self(this);
  offMainThread(
      this, [upcoming] { return upcoming(5, 604800); },
      [self](const QList<MeetingInfo>& meetings) {
        if (self) self->setUpcoming(meetings);
      });
}

// ---- Selection and marking ---------------------------------------------------

void LibraryState::clearMarks() {
  editMarks([](QSet<QString>& marked) { marked.clear(); });
  setMarkAnchor(std::nullopt);
}

void LibraryState::markAll() {
  const QList<MeetingNote> visible = visibleNotes();
  QSet<QString> ids;
  for (const MeetingNote& note : visible) ids.insert(note.id);
  editMarks([&](QSet<QString>& marked) { marked = ids; });
  setMarkAnchor(visible.isEmpty() ? std::nullopt : std::optional<QString>(visible.constLast().id));
}

void LibraryState::seedMarksFromSelection() {
  if (!m_marked.isEmpty() || !m_selection || *m_selection == QLatin1String(kWelcomeNoteId)) return;
  const QString seed = *m_selection;
  editMarks([&](QSet<QString>& marked) { marked.insert(seed); });
  setMarkAnchor(seed);
}

void LibraryState::toggleMark(const QString& id) {
  seedMarksFromSelection();
  editMarks([&](QSet<QString>& marked) {
    if (!marked.remove(id)) marked.insert(id);
  });
  setMarkAnchor(id);
}

void LibraryState::markRange(const QString& id) {
  seedMarksFromSelection();
  const QList<MeetingNote> list = visibleNotes();
  if (list.isEmpty()) return;
  const auto indexOf = [&](const QString& target) -> qsizetype {
    for (qsizetype i = 0; i < list.size(); ++i)
      if (list[i].id == target) return i;
    return -1;
  };
  const qsizetype target = indexOf(id);
  if (target < 0) return;
  const std::optional<QString> anchor = m_markAnchor ? m_markAnchor : m_selection;
  const qsizetype anchorIndex = anchor ? indexOf(*anchor) : -1;
  if (anchorIndex < 0) {
    editMarks([&](QSet<QString>& marked) { marked.insert(id); });
    setMarkAnchor(id);
    return;
  }
  const qsizetype from = std::min(target, anchorIndex);
  const qsizetype to = std::max(target, anchorIndex);
  editMarks([&](QSet<QString>& marked) {
    for (qsizetype i = from; i <= to; ++i) marked.insert(list[i].id);
  });
}

void LibraryState::moveSelection(int step) {
  const QList<MeetingNote> list = visibleNotes();
  if (list.isEmpty()) return;
  setShowingSettings(false);
  clearMarks();
  setSharedSelection(std::nullopt);
  qsizetype position = -1;
  if (m_selection) {
    for (qsizetype i = 0; i < list.size(); ++i)
      if (list[i].id == *m_selection) position = i;
  }
  qsizetype next;
  if (position >= 0)
    next = std::clamp<qsizetype>(position + step, 0, list.size() - 1);
  else
    next = step <= 0 ? list.size() - 1 : 0;
  setSelection(list[next].id);
}

// ---- Note operations ---------------------------------------------------------

template <typename Work>
void LibraryState::runWrite(Work work) {
  QPointer<LibraryState> self(this);
  offMainThread(this, std::move(work), [self] {
    if (!self) return;
    self->reload();
    Q_EMIT self->writeFinished();
  });
}

void LibraryState::deleteNotes(const QStringList& ids) {
  if (ids.isEmpty()) return;
  if (m_services.heldAgentNote) {
    if (const auto held = m_services.heldAgentNote()) {
      const QString heldPath = QDir::cleanPath(*held);
      const bool holds = std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return QDir::cleanPath(id) == heldPath; });
      if (holds && m_services.resetAgentSession) m_services.resetAgentSession();
    }
  }
  if (m_selection && ids.contains(*m_selection)) setSelection(std::nullopt);
  editMarks([&](QSet<QString>& marked) {
    for (const QString& id : ids) marked.remove(id);
  });
  setMarkAnchor(std::nullopt);
  auto remove = m_services.deleteNotes;
  runWrite([remove, ids] {
    if (remove) remove(ids);
  });
}

void LibraryState::removeExample() {
  if (m_selection == QString::fromLatin1(kWelcomeNoteId)) setSelection(std::nullopt);
  setExample(std::nullopt);
  if (m_services.removeExample) m_services.removeExample();
}

QString LibraryState::cleanedTag(const QString& raw) { return VaultStore::cleanedTag(raw); }

void LibraryState::addTag(const QString& rawTag, const QList<MeetingNote>& notes) {
  const QString tag = cleanedTag(rawTag);
  if (tag.isEmpty()) return;
  QList<MeetingNote> targets;
  QList<QStringList> newTags;
  for (const MeetingNote& note : notes) {
    if (std::any_of(note.tags.begin(), note.tags.end(), [&](const QString& t) { return sameTag(t, tag); })) continue;
    targets.append(note);
    newTags.append(note.tags + QStringList{tag});
  }
  if (targets.isEmpty()) return;
  auto write = m_services.writeTags;
  const QString vault = m_services.vaultRoot ? m_services.vaultRoot() : QString();
  runWrite([write, targets, newTags, vault] {
    if (write) write(targets, newTags, vault);
  });
}

void LibraryState::renameTag(const QString& tag, const QString& newText) {
  QString trimmed = newText;
  while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t')) trimmed.remove(0, 1);
  while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t')) trimmed.chop(1);
  if (trimmed.isEmpty() || sameTag(trimmed, tag)) return;
  auto rename = m_services.renameTag;
  QPointer<LibraryState> self(this);
  offMainThread(
      this, [rename, tag, trimmed] { return rename ? rename(tag, trimmed).value_or(0) : 0; },
      [self, tag, trimmed](int count) {
        if (!self) return;
        if (count > 0) {
          if (self->m_activeTag && sameTag(*self->m_activeTag, tag)) self->setActiveTag(trimmed);
          self->reload();
        }
        Q_EMIT self->writeFinished();
      });
}

void LibraryState::deleteTag(const QString& tag) {
  auto remove = m_services.removeTag;
  QPointer<LibraryState> self(this);
  const QString message = QStringLiteral("Delete tag: ") + tag;
  offMainThread(
      this, [remove, tag, message] { return remove ? remove(tag, message).value_or(0) : 0; },
      [self, tag](int count) {
        if (!self) return;
        if (count > 0) {
          if (self->m_activeTag && sameTag(*self->m_activeTag, tag)) self->setActiveTag(std::nullopt);
          self->reload();
        }
        Q_EMIT self->writeFinished();
      });
}

}  // namespace brevio

namespace brevio {

// ---- Team filter -------------------------------------------------------------

bool LibraryState::sharedActive() const { return m_team->enrolled() && m_showingShared; }

QList<SharedListEntry> LibraryState::sharedListEntries() const {
  return brevio::sharedListEntries(m_team->sharedOwnNotes(m_notes), m_team->sharedNotes());
}

bool LibraryState::isSharedEntryActive(const SharedListEntry& entry) const {
  if (!entry.isOwn()) return m_sharedSelection == entry.teammate().id;
  return !m_sharedSelection && m_selection == entry.own().id;
}

std::optional<SharedNoteItem> LibraryState::selectedSharedItem() const {
  if (!sharedActive() || !m_sharedSelection) return std::nullopt;
  for (const SharedNoteItem& item : m_team->sharedNotes())
    if (item.id == *m_sharedSelection) return item;
  return std::nullopt;
}

void LibraryState::toggleSharedFilter() {
  if (sharedActive()) {
    leaveSharedMode();
    return;
  }
  setActiveTag(std::nullopt);
  setShowingShared(true);
}

void LibraryState::leaveSharedMode() {
  setShowingShared(false);
  setSharedSelection(std::nullopt);
}

void LibraryState::openSharedEntry(const SharedListEntry& entry) {
  clearMarks();
  setShowingSettings(false);
  if (entry.isOwn()) {
    setSharedSelection(std::nullopt);
    const QString& id = entry.own().id;
    setSelection(m_selection == id ? std::nullopt : std::optional<QString>(id));
    return;
  }
  const SharedNoteItem& item = entry.teammate();
  const bool wasOpen = m_sharedSelection == item.id;
  setSharedSelection(wasOpen ? std::nullopt : std::optional<QString>(item.id));
  setSelection(std::nullopt);
  if (!wasOpen) m_team->markSeen(item);
}

}  // namespace brevio
