// Records a known signal into the crash insurance until it is killed.
// Prints "written <chunks>" each time that many chunks have reached the disk.

#include "recording/MeetingRecovery.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kChunk = 1600;

float sampleAt(long index) { return float(index % 20000) / 20000.0f - 0.5f; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto recovery = brevio::MeetingRecovery::create(QDateTime::currentDateTimeUtc(), QStringLiteral("Child"), {},
                                                        brevio::MeetingEngine::whisper);
  if (!recovery) return 2;
  for (long chunk = 0;; ++chunk) {
    std::vector<float> mix(kChunk);
    for (int i = 0; i < kChunk; ++i) mix[size_t(i)] = sampleAt(chunk * kChunk + i);
    std::vector<float> mic(mix);
    std::vector<float> system(mix.size(), 0.125f);
    recovery->append(std::move(mix), std::move(mic), std::move(system));
    if ((chunk + 1) % 10 == 0) {
      recovery->checkpoint(QStringLiteral("chunk %1").arg(chunk + 1), {});
      recovery->drainNow();
      std::printf("written %ld\n", chunk + 1);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
