// Screen context per frame at 1280x800: the CPU time of a grab of the X
// screen (when a display is set), of reading a settled frame's text (the
// Tesseract child included), and of encoding it as HEIC, plus the size of
// the kept file. A slide-like picture
// stands in for the screen, so every run reads the same text.

#include "platform/desktop/X11ScreenGrab.h"
#include "platform/media/HeicImage.h"
#include "screen/ScreenFrameSelector.h"
#include "screen/ScreenShot.h"
#include "screen/ScreenTextRecognizer.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <ctime>

#include <sys/resource.h>

namespace {

QImage slide() {
  QImage image(1280, 800, QImage::Format_RGB32);
  image.fill(QColor(245, 245, 242));
  QPainter painter(&image);
  painter.fillRect(0, 0, 1280, 48, QColor(40, 44, 52));
  painter.setPen(Qt::white);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
  painter.drawText(16, 31, QStringLiteral("Quarterly review - Shared screen"));
  painter.setPen(Qt::black);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));
  painter.drawText(80, 140, QStringLiteral("Revenue grew to 4.2 million"));
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 16));
  const char* const bullets[] = {"Hiring plan: six engineers by June", "Beta ships in May to forty customers",
                                 "Support tickets down 18 percent", "Budget review with finance on Friday",
                                 "Open question: pricing for the team plan"};
  int y = 220;
  for (const char* bullet : bullets) {
    painter.drawText(110, y, QString::fromUtf8(bullet));
    y += 56;
  }
  painter.fillRect(820, 200, 360, 300, QColor(70, 130, 200));
  return image;
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The reading runs in a child process: its CPU counts once it was waited for.
double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ReadFrameText(benchmark::State& state) {
  const QImage image = slide();
  const brevio::ScreenTextRecognizer recognizer;
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpuSeconds() + childCpuSeconds();
    const auto result = recognizer.recognize(image, std::chrono::milliseconds(15000));
    cpu += cpuSeconds() + childCpuSeconds() - before;
    if (!result.text) {
      state.SkipWithError("the tesseract program or its English model is missing");
      return;
    }
  }
  state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(state.iterations());
}
BENCHMARK(BM_ReadFrameText)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FingerprintFrame(benchmark::State& state) {
  const QImage image = slide();
  for (auto _ : state) benchmark::DoNotOptimize(brevio::ScreenFingerprint::of(image));
}
BENCHMARK(BM_FingerprintFrame)->Unit(benchmark::kMillisecond);

void BM_EncodeFrameHeic(benchmark::State& state) {
  const QImage image = slide();
  qsizetype bytes = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpuSeconds();
    const auto encoded = brevio::encodeHeic(brevio::downscaledToSide(image, 1920), 0.6);
    cpu += cpuSeconds() - before;
    if (!encoded) {
      state.SkipWithError("no HEIC encoder");
      return;
    }
    bytes = encoded->size();
  }
  state.counters["heic_bytes"] = double(bytes);
  state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(state.iterations());
}
BENCHMARK(BM_EncodeFrameHeic)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrabScreen(benchmark::State& state) {
  const auto grab = brevio::X11ScreenGrab::open();
  const QRect area(0, 0, 1280, 800);
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpuSeconds();
    const QImage picture = grab->grab(area);
    cpu += cpuSeconds() - before;
    benchmark::DoNotOptimize(picture.constBits());
  }
  state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(state.iterations());
  state.counters["shared_memory"] = grab->usesSharedMemory() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The grab needs an X display (Xvfb will do); the rest runs without one.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (brevio::X11ScreenGrab::open())
    benchmark::RegisterBenchmark("BM_GrabScreen", BM_GrabScreen)->Unit(benchmark::kMillisecond)->Iterations(50);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
