#include "library/LibraryFixture.h"
#include "library/window/LibraryState.h"
#include "vault/VaultStore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace brevio {
namespace {

using test::memoryNote;

const QDateTime kNow = QDateTime::currentDateTimeUtc();

// A model over notes held in memory; each scan returns what `notes` holds
// when it runs.
struct MemoryLibrary {
  QList<MeetingNote> notes;
  std::optional<MeetingNote> example;
  std::mutex mutex;
  LibraryServices services() {
    LibraryServices s;
    s.vaultRoot = [] { return QStringLiteral("/vault"); };
    s.listNotes = [this](const QString&) {
      std::lock_guard lock(mutex);
      return notes;
    };
    s.exampleNote = [this] { return example; };
    return s;
  }
};

void reloadAndWait(LibraryState& state) {
  QSignalSpy applied(&state, &LibraryState::reloadApplied);
  state.reload();
  ASSERT_TRUE(applied.wait(90000));
}

QStringList ids(const QList<MeetingNote>& notes) {
  QStringList out;
  for (const MeetingNote& n : notes) out << n.id;
  return out;
}

class LibraryStateTest : public ::testing::Test {
 protected:
  LibraryStateTest() {
    memory.notes = {memoryNote("a", "Alpha beta kickoff", kNow, {"Client", "alpha"}, "alpha beta beta"),
                    memoryNote("b", "Budget review", kNow.addSecs(-3600), {"client"}, "alpha only"),
                    memoryNote("c", "Customer call", kNow.addDays(-40), {"Beta"}, "beta alpha alpha alpha"),
                    memoryNote("d", "Design sync", kNow.addDays(-41), {}, "nothing"),
                    memoryNote("e", "Engineering", std::nullopt, {}, "nothing")};
    state = std::make_unique<LibraryState>(memory.services());
    reloadAndWait(*state);
  }

  MemoryLibrary memory;
  std::unique_ptr<LibraryState> state;
};

TEST_F(LibraryStateTest, FiltersByTagIgnoringCaseAndSearchesByEveryWordMostHitsFirst) {
  state->setActiveTag(QStringLiteral("Client"));
  EXPECT_EQ(ids(state->visibleNotes()), (QStringList{"a", "b"}));
  state->setActiveTag(std::nullopt);
  state->setQuery(QStringLiteral("alpha BETA"));
  // c: alpha x3 + beta x1 = 4 (title none); a: title alpha+beta, body alpha beta beta = 5.
  EXPECT_EQ(ids(state->visibleNotes()), (QStringList{"a", "c"}));
  state->setQuery(QStringLiteral("   "));
  EXPECT_EQ(state->visibleNotes().size(), 5);
}

TEST_F(LibraryStateTest, AllTagsKeepsTheFirstSpellingSortedByLowerCase) {
  EXPECT_EQ(state->allTags(), (QStringList{"alpha", "Beta", "Client"}));
  EXPECT_EQ(state->noteCount(QStringLiteral("CLIENT")), 2);
}

TEST_F(LibraryStateTest, ShowsTheExampleOnlyWithoutQueryOrTag) {
  state->setExample(memoryNote(kWelcomeNoteId, "Welcome to Tavlin", std::nullopt));
  EXPECT_TRUE(state->showsExample());
  state->setQuery(QStringLiteral("x"));
  EXPECT_FALSE(state->showsExample());
  state->setQuery({});
  state->setActiveTag(QStringLiteral("alpha"));
  EXPECT_FALSE(state->showsExample());
}

TEST_F(LibraryStateTest, ReloadRepairsSelectionMarksAnchorAndActiveTag) {
  state->setSelection(QStringLiteral("b"));
  state->toggleMark(QStringLiteral("c"));  // seeds b, anchor c
  state->setActiveTag(QStringLiteral("beta"));
  {
    std::lock_guard lock(memory.mutex);
    memory.notes.removeIf([](const MeetingNote& n) { return n.id == "b" || n.id == "c"; });
  }
  reloadAndWait(*state);
  EXPECT_EQ(state->selection(), std::nullopt);
  EXPECT_TRUE(state->marked().isEmpty());
  EXPECT_EQ(state->markAnchor(), std::nullopt);
  EXPECT_EQ(state->activeTag(), std::nullopt);  // c carried the only Beta
}

TEST_F(LibraryStateTest, ActiveTagSurvivesWhenAnotherNoteCarriesItInOtherCapitals) {
  state->setActiveTag(QStringLiteral("CLIENT"));
  {
    std::lock_guard lock(memory.mutex);
    memory.notes.removeIf([](const MeetingNote& n) { return n.id == "a"; });
  }
  reloadAndWait(*state);
  EXPECT_EQ(state->activeTag(), QStringLiteral("CLIENT"));
}

TEST_F(LibraryStateTest, OnlyTheNewestOfTwoQuickReloadsIsApplied) {
  std::atomic<int> calls = 0;
  std::atomic<bool> releaseFirst = false;
  LibraryServices services = memory.services();
  services.listNotes = [&](const QString&) {
    if (++calls == 1) {
      while (!releaseFirst) QThread::msleep(5);
      return QList<MeetingNote>{memoryNote("old", "Old scan", kNow)};
    }
    return QList<MeetingNote>{memoryNote("new", "New scan", kNow)};
  };
  LibraryState racing(services);
  QSignalSpy applied(&racing, &LibraryState::reloadApplied);
  racing.reload();
  // The second reload starts only once the first scan is under way, so the
  // first one is the scan that lags.
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() == 1; }, 5000));
  racing.reload();
  ASSERT_TRUE(applied.wait(90000));
  releaseFirst = true;
  QTest::qWait(200);
  EXPECT_EQ(applied.size(), 1);
  EXPECT_EQ(ids(racing.notes()), QStringList{"new"});
  EXPECT_EQ(racing.reloadGeneration(), 2);
}

TEST_F(LibraryStateTest, FirstEmptyScanSelectsTheWelcomeNoteOnlyOnce) {
  MemoryLibrary empty;
  empty.example = memoryNote(kWelcomeNoteId, "Welcome to Tavlin", std::nullopt);
  LibraryState fresh(empty.services());
  reloadAndWait(fresh);
  EXPECT_EQ(fresh.selection(), QString::fromLatin1(kWelcomeNoteId));
  fresh.setSelection(std::nullopt);
  reloadAndWait(fresh);
  EXPECT_EQ(fresh.selection(), std::nullopt);
  // A selected welcome note survives a reload while it is offered.
  fresh.setSelection(QString::fromLatin1(kWelcomeNoteId));
  reloadAndWait(fresh);
  EXPECT_EQ(fresh.selection(), QString::fromLatin1(kWelcomeNoteId));
}

TEST_F(LibraryStateTest, FrozenModelIgnoresReloadAndExampleRefresh) {
  state->setFrozen(true);
  const int generation = state->reloadGeneration();
  memory.example = memoryNote(kWelcomeNoteId, "Welcome", std::nullopt);
  state->reload();
  state->refreshExample();
  EXPECT_EQ(state->reloadGeneration(), generation);
  EXPECT_EQ(state->example(), std::nullopt);
}

// ---- Selection and marking -------------------------------------------------------

TEST_F(LibraryStateTest, CommandClickSeedsFromTheSelectionAndTogglesWithTheAnchorOnTheClicked) {
  state->setSelection(QStringLiteral("a"));
  state->toggleMark(QStringLiteral("b"));
  EXPECT_EQ(state->marked(), (QSet<QString>{"a", "b"}));
  EXPECT_EQ(state->markAnchor(), QStringLiteral("b"));
  state->clearMarks();
  state->setSelection(std::nullopt);
  state->toggleMark(QStringLiteral("c"));
  state->toggleMark(QStringLiteral("c"));
  EXPECT_TRUE(state->marked().isEmpty());
  EXPECT_EQ(state->markAnchor(), QStringLiteral("c"));
}

TEST_F(LibraryStateTest, ShiftClickMarksRangesFromTheAnchorAndKeepsEarlierMarks) {
  state->markRange(QStringLiteral("d"));  // nothing selected: only d, anchored
  EXPECT_EQ(state->marked(), QSet<QString>{"d"});
  state->markRange(QStringLiteral("b"));
  EXPECT_EQ(state->marked(), (QSet<QString>{"b", "c", "d"}));
  EXPECT_EQ(state->markAnchor(), QStringLiteral("d"));
  state->markRange(QStringLiteral("e"));
  EXPECT_EQ(state->marked(), (QSet<QString>{"b", "c", "d", "e"}));
  // A note hidden by the filter is out of reach.
  state->setActiveTag(QStringLiteral("client"));
  state->markRange(QStringLiteral("d"));
  EXPECT_EQ(state->marked().size(), 4);
}

TEST_F(LibraryStateTest, WelcomeNoteIsNeverSeededIntoTheMarks) {
  state->setSelection(QString::fromLatin1(kWelcomeNoteId));
  state->toggleMark(QStringLiteral("a"));
  EXPECT_EQ(state->marked(), QSet<QString>{"a"});
}

TEST_F(LibraryStateTest, MoveSelectionClampsStartsAtTheEndsAndClearsMarksAndSettings) {
  struct Case {
    std::optional<QString> from;
    int step;
    QString expected;
  };
  const QList<Case> cases = {{std::nullopt, -1, "e"}, {std::nullopt, 1, "a"}, {QString("e"), 1, "e"},
                             {QString("b"), -1, "a"}, {QString(kWelcomeNoteId), 0, "e"}};
  for (const Case& c : cases) {
    state->setSelection(c.from);
    state->toggleMark(QStringLiteral("c"));
    state->setShowingSettings(true);
    state->moveSelection(c.step);
    EXPECT_EQ(state->selection(), c.expected);
    EXPECT_TRUE(state->marked().isEmpty());
    EXPECT_FALSE(state->showingSettings());
  }
}

TEST_F(LibraryStateTest, MarkAllTakesOnlyTheVisibleNotes) {
  state->setQuery(QStringLiteral("alpha"));
  state->markAll();
  EXPECT_EQ(state->marked(), (QSet<QString>{"a", "b", "c"}));
}

TEST_F(LibraryStateTest, DeletionTargetsPreferMarksInListOrderAndNeverTheWelcomeNote) {
  state->setSelection(QStringLiteral("a"));
  EXPECT_EQ(ids(state->deletionTargets()), QStringList{"a"});
  state->toggleMark(QStringLiteral("d"));
  state->toggleMark(QStringLiteral("a"));
  state->toggleMark(QStringLiteral("c"));
  EXPECT_EQ(ids(state->deletionTargets()), (QStringList{"c", "d"}));
  state->clearMarks();
  state->setSelection(QString::fromLatin1(kWelcomeNoteId));
  EXPECT_TRUE(state->deletionTargets().isEmpty());
}

TEST_F(LibraryStateTest, DeletingDropsSelectionAndMarksAtOnceAndLetsTheAgentGoOfItsNote) {
  QStringList deleted;
  bool agentReset = false;
  LibraryServices services = memory.services();
  services.deleteNotes = [&](const QStringList& files) { deleted = files; };
  services.heldAgentNote = [] { return std::optional<QString>(QStringLiteral("b")); };
  services.resetAgentSession = [&] { agentReset = true; };
  LibraryState deleting(services);
  reloadAndWait(deleting);
  deleting.setSelection(QStringLiteral("b"));
  deleting.toggleMark(QStringLiteral("c"));
  QSignalSpy finished(&deleting, &LibraryState::writeFinished);
  deleting.deleteNotes({QStringLiteral("b"), QStringLiteral("c")});
  EXPECT_EQ(deleting.selection(), std::nullopt);
  EXPECT_TRUE(deleting.marked().isEmpty());
  EXPECT_TRUE(agentReset);
  ASSERT_TRUE(finished.wait(90000));
  EXPECT_EQ(deleted, (QStringList{"b", "c"}));
}

TEST(LibraryStateTags, CleansTypedTags) {
  EXPECT_EQ(LibraryState::cleanedTag(QStringLiteral("#Client, Acme")), QStringLiteral("Client Acme"));
  EXPECT_EQ(LibraryState::cleanedTag(QStringLiteral(" ## # ")), QString());
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

TEST(LibrarySearch, AgreesWithTheVaultSearchOnATableOfQueries) {
  const QList<MeetingNote> notes = {
      test::memoryNote("1", "Roadmap", std::nullopt, {}, "roadmap roadmap budget"),
      test::memoryNote("2", "Budget", std::nullopt, {}, "ROADMAP and budget"),
      test::memoryNote("3", "aaaa", std::nullopt, {}, "aa\u00A0aa"),
      test::memoryNote("4", "Hiring", std::nullopt, {}, "nothing here")};
  QList<QString> texts;
  for (const MeetingNote& note : notes) texts.append(searchableText(note));
  for (const char* query : {"roadmap", "ROADMAP budget", "aa", "  ", "", "budget\tand", "missing", "a\u00A0a"}) {
    const QString q = QString::fromUtf8(query);
    QStringList ours, theirs;
    for (const MeetingNote& n : searchNotes(q, notes, texts)) ours << n.id;
    for (const MeetingNote& n : VaultStore::search(q, notes)) theirs << n.id;
    EXPECT_EQ(ours, theirs) << query;
  }
}

}  // namespace
}  // namespace brevio
