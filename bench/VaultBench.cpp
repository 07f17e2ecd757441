// Listing and searching a generated vault of 10,000 notes, and judging its
// repository once all of them are committed as loose objects, as the vault's
// git does before every command.

#include "vault/VaultRepositoryCheck.h"
#include "vault/VaultStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kNotes = 10000;

QString noteText(int index) {
  const int day = index % 28 + 1;
  const int month = index / 28 % 12 + 1;
  QString text = QStringLiteral(
                     "---\ntitle: \"Meeting %1\"\ndate: 2025-%2-%3T09:30:00Z\nsummary: \"Weekly sync number %1\"\n"
                     "tags: meeting, team%4\nattendees: [\"Ana\", \"Bo\"]\naudio: 2025/%1.m4a\n---\n# Meeting %1\n\n"
                     "## Summary\nWe talked about the roadmap, the budget and hiring.\n\n## Action items\n- [ ] Ana sends "
                     "the draft\n\n## Transcript\n<details>\n")
                     .arg(index)
                     .arg(month, 2, 10, QLatin1Char('0'))
                     .arg(day, 2, 10, QLatin1Char('0'))
                     .arg(index % 7);
  for (int line = 0; line < 20; ++line) {
    text += QStringLiteral("[%1:%2] Speaker %3: and then we looked at item %4 of the plan\n")
                .arg(line / 2)
                .arg(line * 7 % 60, 2, 10, QLatin1Char('0'))
                .arg(line % 3 + 1)
                .arg(line + index);
  }
  return text + QStringLiteral("</details>\n");
}

const QString& vault() {
  static QTemporaryDir dir;
  static const bool made = [] {
    for (int i = 0; i < kNotes; ++i) {
      const QString folder = dir.path() + QStringLiteral("/meetings/2025/%1").arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
      QDir().mkpath(folder);
      QFile file(folder + QStringLiteral("/note-%1.md").arg(i));
      if (file.open(QIODevice::WriteOnly)) file.write(noteText(i).toUtf8());
    }
    return true;
  }();
  (void)made;
  static const QString path = dir.path();
  return path;
}

void BM_ListNotes(benchmark::State& state) {
  const QString root = vault();
  for (auto _ : state) {
    const auto notes = brevio::VaultStore::listNotes(root);
    if (notes.size() != kNotes) state.SkipWithError("wrong note count");
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_ListNotes)->Unit(benchmark::kMillisecond);

void BM_SearchNotes(benchmark::State& state) {
  const auto notes = brevio::VaultStore::listNotes(vault());
  for (auto _ : state) {
    const auto found = brevio::VaultStore::search(QStringLiteral("roadmap item 42"), notes);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SearchNotes)->Unit(benchmark::kMillisecond);

// The same notes, committed: one loose object for every note and folder.
const QString& committedVault() {
  static const QString path = [] {
    const QString root = vault();
    for (const QStringList& arguments : {QStringList{"init", "-q"}, QStringList{"add", "-A"},
                                         QStringList{"-c", "user.name=B", "-c", "user.email=b@b", "commit", "-qm", "All"}}) {
      QProcess git;
      git.setWorkingDirectory(root);
      git.start(QStringLiteral("/usr/bin/git"), arguments);
      git.waitForFinished(600000);
    }
    return root;
  }();
  return path;
}

void BM_JudgeCommittedVault(benchmark::State& state) {
  const QString root = committedVault();
  for (auto _ : state) {
    const auto verdict = brevio::checkVaultRepository(root);
    if (verdict.refusal) state.SkipWithError(verdict.refusal->toStdString().c_str());
    benchmark::DoNotOptimize(verdict);
  }
}
BENCHMARK(BM_JudgeCommittedVault)->Unit(benchmark::kMillisecond);

}  // namespace
