// Opening the library over a generated vault of 10,000 notes: the time until
// the list shows, and the time one search keystroke takes to update it.

#include "library/sidebar/LibraryFilterRow.h"
#include "library/sidebar/LibraryNoteList.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "platform/core/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kNotes = 10000;

QString noteText(int index) {
  const int day = index % 28 + 1;
  const int month = index / 28 % 12 + 1;
  QString text = QStringLiteral(
                     "---\ntitle: \"Meeting %1\"\ndate: 2025-%2-%3T09:30:00Z\nsummary: \"Weekly sync number %1\"\n"
                     "tags: [\"team%4\"]\n---\n# Meeting %1\n\n## Summary\nWe talked about the roadmap, the budget "
                     "and hiring.\n\n## Transcript\n")
                     .arg(index)
                     .arg(month, 2, 10, QLatin1Char('0'))
                     .arg(day, 2, 10, QLatin1Char('0'))
                     .arg(index % 7);
  for (int line = 0; line < 20; ++line)
    text += QStringLiteral("[%1:%2] Speaker %3: and then we looked at item %4 of the plan\n")
                .arg(line / 2)
                .arg(line * 7 % 60, 2, 10, QLatin1Char('0'))
                .arg(line % 3 + 1)
                .arg(line + index);
  return text;
}

// The vault, made once, set as the current one.
const QString& vault() {
  static QTemporaryDir dir;
  static brevio::UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
  static const bool made = [] {
    for (int i = 0; i < kNotes; ++i) {
      const QString folder = dir.path() + QStringLiteral("/vault/meetings/2025/%1").arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
      QDir().mkpath(folder);
      QFile file(folder + QStringLiteral("/note-%1.md").arg(i));
      if (file.open(QIODevice::WriteOnly)) file.write(noteText(i).toUtf8());
    }
    brevio::UserDefaults::overrideStandard(&defaults);
    defaults.set(QStringLiteral("vaultPath"), dir.path() + QStringLiteral("/vault"));
    return true;
  }();
  (void)made;
  static const QString path = dir.path() + QStringLiteral("/vault");
  return path;
}

bool waitForScan(brevio::LibraryState& state) {
  QEventLoop loop;
  QObject::connect(&state, &brevio::LibraryState::reloadApplied, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  state.reload();
  loop.exec();
  return state.notes().size() == kNotes;
}

// The library window open over the vault, once its scan has listed it.
struct OpenedLibrary {
  OpenedLibrary() {
    view.resize(1240, 838);
    view.show();
    listed = waitForScan(state);
  }
  const QString& folder = vault();  // made before the state reads where it is
  brevio::LibraryState state;
  brevio::LibraryView view{state, nullptr};
  bool listed = false;
};

// From opening the window to the first listed notes: the scan off the main
// thread, then grouping and laying out the list.
void BM_OpenToFirstList(benchmark::State& bench) {
  vault();
  for (auto _ : bench) {
    brevio::LibraryState state;
    brevio::LibraryView view(state, nullptr);
    view.resize(1240, 838);
    view.show();
    if (!waitForScan(state)) bench.SkipWithError("the scan did not list every note");
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.noteList()->listModel().rowCount());
  }
}
BENCHMARK(BM_OpenToFirstList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One keystroke in the search field: the query, the search over every
// note's text and the rebuilt list.
void BM_SearchKeystroke(benchmark::State& bench) {
  OpenedLibrary library;
  if (!library.listed) bench.SkipWithError("the scan did not list every note");
  brevio::LibraryView& view = library.view;
  const QString word = QStringLiteral("roadmap");
  int typed = 0;
  for (auto _ : bench) {
    typed = typed % word.size() + 1;
    view.searchField()->setText(word.left(typed));
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// One repaint of the tag chips' strip, which overflows the sidebar: the chips
// and the fades at its edges, each painting what the view shows behind it.
void BM_ChipStripPaint(benchmark::State& bench) {
  OpenedLibrary library;
  if (!library.listed) bench.SkipWithError("the scan did not list every note");
  QApplication::processEvents();
  brevio::LibraryFilterRow* chips = library.view.filterRow();
  if (!chips->fadedEdges().second) bench.SkipWithError("the chips fit the sidebar: no fade to paint");
  for (auto _ : bench) benchmark::DoNotOptimize(chips->grab());
}
BENCHMARK(BM_ChipStripPaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
