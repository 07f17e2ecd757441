// search_meetings over a generated vault of 10,000 notes, as the agent server
// answers it: list and parse every note, rank, cut, excerpt, encode, redact.

#include "agent/AgentToolResult.h"
#include "agent/VaultTools.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kNotes = 10000;

const char* const kWords[] = {"budget", "roadmap", "hiring", "launch", "customer", "pricing", "design", "review",
                              "deadline", "security", "migration", "onboarding", "metrics", "quarter", "vendor"};

QString noteText(int index) {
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
      .arg(body);
}

void BM_SearchMeetings10kNotes(benchmark::State& state) {
  QTemporaryDir home(QStringLiteral("/tmp/brevio-bench-XXXXXX"));
  for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    qputenv(variable, home.path().toLocal8Bit());
  brevio::UserDefaults defaults(home.path() + QStringLiteral("/defaults.json"));
  brevio::UserDefaults::overrideStandard(&defaults);
  const QString vault = home.path() + QStringLiteral("/vault");
  defaults.set(QStringLiteral("vaultPath"), vault);
  for (int i = 0; i < kNotes; ++i) {
    const QString folder = vault + QStringLiteral("/meetings/2025/%1").arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/2025-note-%1.md").arg(i));
    file.open(QIODevice::WriteOnly);
    file.write(noteText(i).toUtf8());
  }
  for (auto _ : state) {
    const brevio::AgentToolResult result =
        brevio::toolResult(brevio::VaultTools::searchMeetings(QStringLiteral("budget security"), 10));
    benchmark::DoNotOptimize(result);
  }
  brevio::UserDefaults::overrideStandard(nullptr);
}
BENCHMARK(BM_SearchMeetings10kNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
