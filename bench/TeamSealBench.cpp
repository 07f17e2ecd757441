// Sealing and opening a 1 MB shared note the way a publish and a pull do:
// the share body, the note's binding, ChaCha20-Poly1305 under the data key
// and the base64 text that travels; opening also unwraps the data key from
// its key-table entry.

#include "team/SharedBlob.h"
#include "team/TeamBase64.h"
#include "team/TeamSealing.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

using namespace brevio;

namespace {

constexpr qsizetype kNoteBytes = 1024 * 1024;

QString megabyteNote() {
  QString text;
  text.reserve(kNoteBytes);
  while (text.size() < kNoteBytes) text += QStringLiteral("- We agreed to ship the beta on Friday and review it Monday.\n");
  text.truncate(kNoteBytes);
  return text;
}

void BM_SealNote(benchmark::State& state) {
  const QString markdown = megabyteNote();
  const QByteArray dataKey = freshDataKey();
  const QByteArray binding = noteAssociatedData("team-1", "note-1", "42-device", false);
  const QDateTime sharedAt = QDateTime::currentDateTimeUtc();
  for (auto _ : state) {
    const QString body = ShareEnvelope::encode(markdown, sharedAt);
    benchmark::DoNotOptimize(toBase64Text(sealData(body.toUtf8(), dataKey, binding)));
  }
  state.SetBytesProcessed(state.iterations() * kNoteBytes);
}
BENCHMARK(BM_SealNote)->Unit(benchmark::kMillisecond);

void BM_OpenNote(benchmark::State& state) {
  const QByteArray teamKey = freshDataKey();
  const QByteArray dataKey = freshDataKey();
  const WrappedDataKey entry{1, 1, wrapDataKey(dataKey, teamKey), std::nullopt};
  const QByteArray binding = noteAssociatedData("team-1", "note-1", "42-device", false);
  const QString ciphertext = toBase64Text(
      sealData(ShareEnvelope::encode(megabyteNote(), QDateTime::currentDateTimeUtc()).toUtf8(), dataKey, binding));
  for (auto _ : state) {
    const OpenedNoteBlob opened = openNoteBlob(ciphertext, entry, teamKey, binding);
    benchmark::DoNotOptimize(ShareEnvelope::decode(opened.plaintext).markdown);
  }
  state.SetBytesProcessed(state.iterations() * kNoteBytes);
}
BENCHMARK(BM_OpenNote)->Unit(benchmark::kMillisecond);

// The cipher alone, for comparison.
void BM_SealMegabyteRaw(benchmark::State& state) {
  const QByteArray plaintext(kNoteBytes, 'x');
  const QByteArray key = freshDataKey();
  for (auto _ : state) benchmark::DoNotOptimize(sealData(plaintext, key, "binding"));
  state.SetBytesProcessed(state.iterations() * kNoteBytes);
}
BENCHMARK(BM_SealMegabyteRaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
