#include "TeamHomes.h"

#include "platform/core/Log.h"
#include "team/BlobVersion.h"
#include "team/TeamBase64.h"

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitTask;

namespace {

// A teammate's notes on the service, each under its own data key, and the
// key-table entries a pull would have opened.
struct FeedWithNotes {
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome home{service};
  QMap<QString, WrappedDataKey> entries;
  QMap<QString, QByteArray> dataKeys;
  TeamState working;

  FeedWithNotes() {
    home.createTeam();
    working = home.state();
  }
  TeamKey teamKey() const { return *home.store->teamKey(); }

  void put(const QString& noteId, const QString& version, const QByteArray& plaintext, bool deleted) {
    if (!dataKeys.contains(noteId)) {
      dataKeys.insert(noteId, freshDataKey());
      entries.insert(noteId, WrappedDataKey{1, 1, wrapDataKey(dataKeys.value(noteId), teamKey().rawRepresentation), {}});
    }
    FakeTeamService::Blob blob;
    blob.ciphertext = toBase64Text(
        sealData(plaintext, dataKeys.value(noteId), noteAssociatedData(home.teamId(), noteId, version, deleted)));
    blob.version = version;
    blob.deleted = deleted;
    service->setBlob(home.teamId(), noteId, blob);
  }

  void retry(PullResult& result) { awaitTask(home.store->retryDeferred(result, working, entries, teamKey())); }
  void confirm(PullResult& result) {
    awaitTask(home.store->confirmLegacyDeletions(result, working, entries, teamKey()));
  }
  QStringList fetched() const {
    QStringList ids;
    for (const auto& request : service->requests())
      if (request.method == "GET" && request.path.contains("/blobs/"))
        ids.append(QString::fromUtf8(request.path.mid(request.path.lastIndexOf('/') + 1)));
    return ids;
  }
};

}  // namespace

TEST(DeferredBlobs, RetriedInNoteOrderAndHandedOverOnceTheyOpen) {
  FeedWithNotes feed;
  feed.put("c3", "5-d-9", "third", false);
  feed.put("a1", "3-d-9", "", true);
  feed.put("b2", "4-d-9", "second", false);
  feed.entries.remove("c3");
  feed.working.deferred = QMap<QString, QString>{{"c3", "5-d-9"}, {"b2", "4-d-9"}, {"a1", "3-d-9"}};
  feed.working.blobShares.insert("a1", {"@team"});
  feed.service->clearRequests();
  PullResult result;
  feed.retry(result);
  EXPECT_EQ(feed.fetched(), (QStringList{"a1", "b2"})) << "no fetch without a data key";
  EXPECT_EQ(result.tombstones, (QList<Tombstone>{{"a1", "3-d-9"}}));
  ASSERT_EQ(result.notes.size(), 1);
  EXPECT_EQ(result.notes[0].markdown, "second");
  EXPECT_EQ(feed.working.deferred, (QMap<QString, QString>{{"b2", "4-d-9"}, {"c3", "5-d-9"}}));
  EXPECT_FALSE(feed.working.blobShares.contains("a1"));
  EXPECT_EQ(feed.working.blobVersions.value("a1"), "3-d-9");
  EXPECT_EQ(feed.working.lamport, 4);
  EXPECT_EQ(result.skipped, 0);
}

TEST(DeferredBlobs, PassingFailuresWaitAndLastingOnesGiveTheEntryUp) {
  FeedWithNotes feed;
  feed.put("a1", "3-d-9", "one", false);
  feed.put("b2", "4-d-9", "two", false);
  feed.put("c3", "6-d-9", "three", false);
  feed.working.deferred = QMap<QString, QString>{{"a1", "3-d-9"}, {"b2", "4-d-9"}, {"c3", "5-d-9"}};
  feed.service->failNext("GET", "/blobs/a1", 502, "<html>bad gateway</html>");
  feed.service->failNext("GET", "/blobs/b2", 404, FakeTeamService::errorBody("not_found"));
  LogCapture log;
  PullResult result;
  feed.retry(result);
  EXPECT_TRUE(result.notes.isEmpty());
  EXPECT_EQ(result.skipped, 2);
  EXPECT_EQ(feed.working.deferred, (QMap<QString, QString>{{"a1", "3-d-9"}}));
  EXPECT_TRUE(log.contains("deferred c3 still not readable: ") && log.contains("listing said 5-d-9"));

  feed.working.deferred = QMap<QString, QString>{{"b2", "4-d-9"}};
  feed.service->failNext("GET", "/blobs/b2", 404, FakeTeamService::errorBody("not_found"));
  feed.retry(result);
  EXPECT_FALSE(feed.working.deferred) << "the last entry leaves the map absent, not empty";
}

TEST(LegacyDeletions, ConfirmedOnlyByASealedEmptyTombstoneAndDeliveredOnce) {
  FeedWithNotes feed;
  feed.put("a1", "3-d-9", "", true);
  feed.put("b2", "4-d-9", "alive", false);
  feed.put("c3", "5-d-9", "a body", true);
  feed.put("e5", "2-d-9", "", true);
  feed.working.deferredDeletes = QStringList{"e5", "d4", "c3", "b2", "a1", "a1"};
  feed.working.blobShares.insert("a1", {"@team"});
  PullResult result;
  result.tombstones.append(Tombstone{"e5", "2-d-9"});
  feed.service->clearRequests();
  LogCapture log;
  feed.confirm(result);
  EXPECT_EQ(result.tombstones, (QList<Tombstone>{{"e5", "2-d-9"}, {"a1", "3-d-9"}}));
  EXPECT_EQ(result.skipped, 1) << "only the tombstone with a body is given up";
  EXPECT_FALSE(feed.working.deferredDeletes);
  EXPECT_FALSE(feed.fetched().contains("d4")) << "no data key, no fetch";
  EXPECT_FALSE(feed.working.blobShares.contains("a1"));
  EXPECT_TRUE(log.contains("dropping a legacy deletion for b2: the note is live again"));
  EXPECT_TRUE(log.contains("dropping a legacy deletion for d4: no data key to check it with"));
  EXPECT_TRUE(log.contains("legacy deletion c3 not confirmed:"));
  EXPECT_TRUE(log.contains("carries a note body"));
}
