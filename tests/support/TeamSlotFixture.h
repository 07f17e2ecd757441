#pragma once

#include <QDateTime>
#include <QString>

namespace brevio::test {

// A team-sync folder of a computer ("dev-me") in the team "Design Crew", as
// sync leaves it: three teammates' notes, of which only "Roadmap review" has a
// version the user has not opened; a note this computer shared itself and a
// conflict copy, which the shared list leaves out; and the share decisions,
// which list `ownSharedNote` (a vault note's path) as shared two hours ago
// when it is given.
struct TeamSlotFixture {
  static constexpr char kRoadmap[] = "n-roadmap";
  static constexpr char kHiring[] = "n-hiring";
  static constexpr char kRetro[] = "n-retro";

  static void write(const QString& root, const QDateTime& now, const QString& ownSharedNote = {});
  // Seconds since 2001-01-01T00:00:00Z, as the slot's files store dates.
  static double referenceSeconds(const QDateTime& date);
  static void writeFile(const QString& path, const QByteArray& bytes);
};

}  // namespace brevio::test
