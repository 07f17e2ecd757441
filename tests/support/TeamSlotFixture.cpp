#include "support/TeamSlotFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio::test {

double TeamSlotFixture::referenceSeconds(const QDateTime& date) {
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return double(reference.msecsTo(date)) / 1000.0;
}

void TeamSlotFixture::writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes);
}

void TeamSlotFixture::write(const QString& root, const QDateTime& now, const QString& ownSharedNote) {
  const QJsonObject state{{"teamId", "team-1"},
                          {"deviceId", "dev-me"},
                          {"epoch", 3},
                          {"lamport", 12},
                          {"cursor", 40},
                          {"isAdmin", false},
                          {"pending", false},
                          {"blobVersions", QJsonObject{{"n-mine", "5-dev-me"}}},
                          {"blobShares", QJsonObject{{"n-mine", QJsonArray{"@team"}}}},
                          {"unpinnedDevices", QJsonArray{}},
                          {"rosterBootstrapped", true},
                          {"recoveryWrapStale", false},
                          {"recoveryVerifierStale", false},
                          {"unrotatedLegacyNotes", 0},
                          {"teamNamePlaintext", "Design Crew"}};
  writeFile(root + "/state.json", QJsonDocument(state).toJson());
  writeFile(root + "/device-names.json",
            QJsonDocument(QJsonObject{{"dev-ana", "Ana's laptop"}, {"dev-bo", "Bo"}, {"dev-me", "My desk"}}).toJson());

  const auto entry = [&](const QString& noteId, const QString& version, const QString& file, const QDateTime& updated,
                         std::optional<QDateTime> sharedAt = std::nullopt, const QString& conflictOf = {}) {
    QJsonObject object{{"noteId", noteId},
                       {"name", noteId},
                       {"version", version},
                       {"authorDeviceId", version.section(u'-', 1, -1)},
                       {"updatedAt", referenceSeconds(updated)},
                       {"fileName", file}};
    if (sharedAt) object.insert("sharedAt", referenceSeconds(*sharedAt));
    if (!conflictOf.isEmpty()) object.insert("conflictOf", conflictOf);
    return object;
  };
  const QJsonArray entries{
      entry(kRetro, "1-dev-zed", "n-retro.md", now.addDays(-40)),
      entry(kHiring, "2-dev-bo", "n-hiring.md", now.addSecs(-3600), now.addDays(-1)),
      entry("n-mine", "5-dev-me", "n-mine.md", now.addSecs(-7200), now.addSecs(-7200)),
      entry("n-hiring (conflict)", "", "n-hiring conflict.md", now, std::nullopt, kHiring),
      entry(kRoadmap, "4-dev-ana", "n-roadmap.md", now.addSecs(-600), now.addSecs(-3600)),
  };
  writeFile(root + "/shared/index.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
  writeFile(root + "/shared/n-roadmap.md",
            "\n# Roadmap review\n\n## Decisions\n- Ship the sync beta in May.\n- [ ] Ana drafts the launch plan.\n"
            "- [x] Bo books the venue.\n\n");
  writeFile(root + "/shared/n-hiring.md", "# Hiring sync\n\n- Two offers are out.\n");
  writeFile(root + "/shared/n-retro.md", "Notes from the retro\n- More demos, fewer slides.\n");
  writeFile(root + "/shared/n-mine.md", "# My own note\n\nShared by this computer.\n");
  writeFile(root + "/shared/n-hiring conflict.md", "# Hiring sync\n\nMy edits.\n");

  QJsonObject shared;
  if (!ownSharedNote.isEmpty())
    shared.insert(ownSharedNote, QJsonObject{{"noteId", "n-mine"},
                                             {"digest", QString(64, u'a')},
                                             {"publishedAt", referenceSeconds(now.addSecs(-7200))}});
  // Roadmap review was opened at an older version; the others at the current one.
  const QJsonObject decisions{{"since", referenceSeconds(now.addDays(-90))},
                              {"privateNotes", QJsonArray{}},
                              {"shared", shared},
                              {"seen", QJsonObject{{kRoadmap, "3-dev-ana"}, {kHiring, "2-dev-bo"}, {kRetro, "1-dev-zed"}}}};
  writeFile(root + "/share-decisions.json", QJsonDocument(decisions).toJson(QJsonDocument::Compact));
}

}  // namespace brevio::test
