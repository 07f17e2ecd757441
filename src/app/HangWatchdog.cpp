#include "app/HangWatchdog.h"

#include "app/CrashReporter.h"
#include "platform/core/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

namespace brevio {
namespace {

constexpr int kMaxFrames = 64;
// The handler itself and the kernel's signal trampoline sit on top of every sample.
constexpr int kHandlerFrames = 2;
constexpr int kSampleWaitMs = 100;

pthread_t g_mainThread;
std::atomic<bool> g_samplerInstalled{false};
void* g_frames[kMaxFrames];
std::atomic<int> g_depth{-1};

int sampleSignal() { return SIGRTMIN + 5; }

// Runs on the main thread, interrupted wherever it hangs. backtrace() is
// warmed up at install, so here it only walks the stack.
void onSampleSignal(int) {
  const int savedErrno = errno;
  g_depth.store(backtrace(g_frames, kMaxFrames), std::memory_order_release);
  errno = savedErrno;
}

}  // namespace

void HangWatchdog::installStackSampler() {
  if (g_samplerInstalled.exchange(true)) return;
  void* warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now rather than inside the handler
  g_mainThread = pthread_self();
  struct sigaction action {};
  action.sa_handler = onSampleSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sampleSignal(), &action, nullptr);
}

namespace {

// The frames innermost first, each holding its caller in "subFrames", with
// the binary and the offset into it that symbolication needs.
QByteArray callStackTree(void* const* frames, int depth) {
  QJsonObject caller;
  for (int i = depth - 1; i >= 0; --i) {
    const auto address = reinterpret_cast<quintptr>(frames[i]);
    QJsonObject frame{{QStringLiteral("address"), qint64(address)}, {QStringLiteral("sampleCount"), 1}};
    Dl_info info{};
    if (dladdr(frames[i], &info) != 0 && info.dli_fname) {
      frame.insert(QStringLiteral("binaryName"), QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName());
      frame.insert(QStringLiteral("offsetIntoBinaryTextSegment"),
                   qint64(address - reinterpret_cast<quintptr>(info.dli_fbase)));
    }
    if (!caller.isEmpty()) frame.insert(QStringLiteral("subFrames"), QJsonArray{caller});
    caller = frame;
  }
  QJsonObject thread{{QStringLiteral("threadAttributed"), true}};
  thread.insert(QStringLiteral("callStackRootFrames"), caller.isEmpty() ? QJsonArray{} : QJsonArray{caller});
  const QJsonObject tree{{QStringLiteral("callStackPerThread"), true},
                         {QStringLiteral("callStacks"), QJsonArray{thread}}};
  return QJsonDocument(tree).toJson(QJsonDocument::Compact);
}

void reportToCrashReporter(const HangWatchdog::Hang& hang) {
  HangDiagnostic diagnostic;
  diagnostic.origin = {appVersion(), QString::number(appBuildNumber()), QSysInfo::prettyProductName(),
                       hang.callStackTree};
  diagnostic.hangDurationSeconds = hang.durationSeconds;
  DiagnosticPayload payload;
  payload.timeStampEnd = Clock::shared().now();
  payload.hangDiagnostics.append(diagnostic);
  CrashReporter::recordDiagnostics({payload});
}

}  // namespace

HangWatchdog::HangWatchdog(Probe probe, SampleStack sampleStack, Report report, Milliseconds threshold,
                           Milliseconds interval)
    : m_probe(std::move(probe)),
      m_sampleStack(std::move(sampleStack)),
      m_report(std::move(report)),
      m_threshold(threshold),
      m_interval(interval) {}

HangWatchdog::~HangWatchdog() {
  if (m_thread && QCoreApplication::instance()) {
    m_thread->post([this] { m_timer.reset(); });
    m_thread->drain();
  }
}

std::shared_ptr<HangWatchdog>& HangWatchdog::shared() {
  static std::shared_ptr<HangWatchdog> watchdog;
  return watchdog;
}

std::shared_ptr<HangWatchdog> HangWatchdog::startForMainThread() {
  installStackSampler();
  auto watchdog = std::make_shared<HangWatchdog>(&HangWatchdog::askMainThread, &HangWatchdog::sampleMainThreadStack,
                                                 &reportToCrashReporter);
  watchdog->startOnOwnThread();
  return watchdog;
}

void HangWatchdog::start() {
  std::weak_ptr<HangWatchdog> weak = weak_from_this();
  m_timer = Clock::shared().schedule(
      m_interval,
      [weak] {
        if (auto self = weak.lock()) self->check();
      },
      m_interval);
}

void HangWatchdog::stop() {
  m_timer.reset();
  QMutexLocker lock(&m_mutex);
  m_waiting = false;
  ++m_probeId;  // an answer still on its way belongs to no probe now
}

void HangWatchdog::startOnOwnThread() {
  if (!m_thread) m_thread = std::make_unique<SerialExecutor>(QStringLiteral("in.corvellan.Brevio.hang-watchdog"));
  std::weak_ptr<HangWatchdog> weak = weak_from_this();
  m_thread->post([weak] {
    if (auto self = weak.lock()) self->start();
  });
}

void HangWatchdog::stopAndWait() {
  if (!m_thread) {
    stop();
    return;
  }
  m_thread->post([this] { stop(); });
  m_thread->drain();
}

void HangWatchdog::check() {
  const Milliseconds now = Clock::shared().monotonic();
  std::optional<Hang> hang;
  bool send = false;
  bool sample = false;
  quint64 probe = 0;
  {
    QMutexLocker lock(&m_mutex);
    if (m_waiting && m_answeredAt) {
      const Milliseconds took = *m_answeredAt - m_sentAt;
      if (took >= m_threshold) hang = Hang{double(took.count()) / 1000.0, m_stack.value_or(QByteArray())};
      m_waiting = false;
    }
    if (!m_waiting) {
      m_waiting = true;
      probe = ++m_probeId;
      m_sentAt = now;
      m_answeredAt.reset();
      m_stack.reset();
      send = true;
    } else if (!m_stack && now - m_sentAt >= m_threshold) {
      probe = m_probeId;
      m_stack = QByteArray();  // taken once per probe, even when taking it fails
      sample = true;
    }
  }

  if (hang && m_report) m_report(*hang);
  if (send && m_probe) {
    std::weak_ptr<HangWatchdog> weak = weak_from_this();
    m_probe([weak, probe] {
      if (auto self = weak.lock()) self->answered(probe, Clock::shared().monotonic());
    });
  }
  if (sample && m_sampleStack) {
    QByteArray stack = m_sampleStack();
    QMutexLocker lock(&m_mutex);
    if (m_probeId == probe) m_stack = std::move(stack);
  }
}

void HangWatchdog::answered(quint64 probe, Milliseconds at) {
  QMutexLocker lock(&m_mutex);
  if (probe != m_probeId || !m_waiting || m_answeredAt) return;
  m_answeredAt = at;
}

void HangWatchdog::askMainThread(std::function<void()> answer) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(answer), Qt::QueuedConnection);
}

QByteArray HangWatchdog::sampleMainThreadStack() {
  if (!g_samplerInstalled.load() || pthread_equal(pthread_self(), g_mainThread)) return {};
  static QMutex sampling;
  QMutexLocker lock(&sampling);
  g_depth.store(-1, std::memory_order_release);
  if (pthread_kill(g_mainThread, sampleSignal()) != 0) return {};
  // A main thread stuck in the kernel without restartable calls may never take the signal.
  const timespec step{0, 1'000'000};
  int depth = -1;
  for (int waited = 0; waited < kSampleWaitMs; ++waited) {
    depth = g_depth.load(std::memory_order_acquire);
    if (depth >= 0) break;
    nanosleep(&step, nullptr);
  }
  if (depth <= kHandlerFrames) return {};
  return callStackTree(g_frames + kHandlerFrames, depth - kHandlerFrames);
}

}  // namespace brevio
