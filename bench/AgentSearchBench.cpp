// The agent server's vault tools over generated vaults of 10,000 and 100,000
// notes (about 4 KB each), as it answers them: list or search every note,
// rank, cut, excerpt, encode, redact. Each size also runs a plain parallel
// read of the same files (walk the folder, read every file whole, on as many
// threads as the tools use), the yardstick the tools are held to: listing at
// most 2x and search at most 3x that read.

#include "agent/AgentToolResult.h"
#include "agent/NoteFiles.h"
#include "agent/VaultTools.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kWords[] = {"budget", "roadmap", "hiring", "launch", "customer", "pricing", "design", "review",
                              "deadline", "security", "migration", "onboarding", "metrics", "quarter", "vendor"};

QByteArray noteText(int index) {
  QString body;
  for (int line = 0; line < 40; ++line) {
    body += QStringLiteral("[%1:%2] Speaker %3: we discussed the %4 and the %5 for a while.\n")
                .arg(line / 2)
                .arg((line * 17) % 60, 2, 10, QLatin1Char('0'))
                .arg(line % 3 + 1)
                .arg(QLatin1String(kWords[(index + line) % 15]), QLatin1String(kWords[(index * 7 + line) % 15]));
  }
  return QStringLiteral("---\ntitle: \"Meeting %1\"\ndate: 2025-%2-%3T10:00:00Z\nsummary: \"Summary %1\"\n"
                        "tags: [meeting, team]\nattendees: [Ana, Bo]\n---\n\n## Summary\n\nNotes.\n\n## Transcript\n\n%4")
      .arg(index)
      .arg(index % 12 + 1, 2, 10, QLatin1Char('0'))
      .arg(index % 28 + 1, 2, 10, QLatin1Char('0'))
      .arg(body)
      .toUtf8();
}

// One generated vault per size, kept for the whole run.
class Vault {
 public:
  explicit Vault(int notes) : m_home(QStringLiteral("/tmp/brevio-bench-XXXXXX")) {
    m_path = m_home.path() + QStringLiteral("/vault");
    QString made;
    for (int i = 0; i < notes; ++i) {
      // A hundred notes a month.
      const QString folder = m_path + QStringLiteral("/meetings/%1/%2")
                                          .arg(2000 + i / 1200)
                                          .arg(i / 100 % 12 + 1, 2, 10, QLatin1Char('0'));
      if (folder != made) QDir().mkpath(made = folder);
      QFile file(folder + QStringLiteral("/note-%1.md").arg(i));
      if (file.open(QIODevice::WriteOnly)) file.write(noteText(i));
    }
  }
  const QString& path() const { return m_path; }

 private:
  QTemporaryDir m_home;
  QString m_path;
};

const Vault& vaultOf(int notes) {
  static std::map<int, std::unique_ptr<Vault>> vaults;
  auto& slot = vaults[notes];
  if (!slot) slot = std::make_unique<Vault>(notes);
  return *slot;
}

// Points the tools at the vault for the time of one benchmark.
class UsingVault {
 public:
  explicit UsingVault(const Vault& vault) : m_defaults(QDir::tempPath() + QStringLiteral("/brevio-bench-defaults.json")) {
    brevio::UserDefaults::overrideStandard(&m_defaults);
    m_defaults.set(QStringLiteral("vaultPath"), vault.path());
  }
  ~UsingVault() { brevio::UserDefaults::overrideStandard(nullptr); }

 private:
  brevio::UserDefaults m_defaults;
};

// The files below `folder`, by readdir alone: the walk the yardstick read
// starts from, with none of the tools' checks.
void plainFilesBelow(const QByteArray& folder, QStringList& files) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  while (const dirent* item = ::readdir(dir)) {
    const QByteArray name(item->d_name);
    if (name == "." || name == "..") continue;
    const QByteArray path = folder + '/' + name;
    if (item->d_type == DT_DIR) {
      plainFilesBelow(path, files);
    } else if (item->d_type == DT_REG) {
      files.append(QFile::decodeName(path));
    }
  }
  ::closedir(dir);
}

void BM_PlainParallelRead(benchmark::State& state) {
  const Vault& vault = vaultOf(int(state.range(0)));
  for (auto _ : state) {
    QStringList files;
    plainFilesBelow(QFile::encodeName(vault.path() + QStringLiteral("/meetings")), files);
    std::atomic<qint64> bytes{0};
    brevio::NoteFiles::forEachInParallel(files.size(), [&](qsizetype i) {
      char buffer[65536];
      const int fd = ::open(QFile::encodeName(files[i]).constData(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      qint64 total = 0;
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += n;
      ::close(fd);
      bytes += total;
    });
    benchmark::DoNotOptimize(bytes.load());
  }
}

void BM_RecentMeetings(benchmark::State& state) {
  const UsingVault using_(vaultOf(int(state.range(0))));
  for (auto _ : state) {
    const brevio::AgentToolResult result =
        brevio::toolResult(brevio::VaultTools::recentMeetings(10, std::nullopt, std::nullopt));
    benchmark::DoNotOptimize(result);
  }
}

void BM_SearchMeetings(benchmark::State& state) {
  const UsingVault using_(vaultOf(int(state.range(0))));
  for (auto _ : state) {
    const brevio::AgentToolResult result =
        brevio::toolResult(brevio::VaultTools::searchMeetings(QStringLiteral("budget security"), 10));
    benchmark::DoNotOptimize(result);
  }
}

// Each size: the yardstick first, then the two tools, so the three see the
// same page cache.
BENCHMARK(BM_PlainParallelRead)->Arg(10000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_RecentMeetings)->Arg(10000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_SearchMeetings)->Arg(10000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_PlainParallelRead)->Arg(100000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1);
BENCHMARK(BM_RecentMeetings)->Arg(100000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1);
BENCHMARK(BM_SearchMeetings)->Arg(100000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1);

}  // namespace
