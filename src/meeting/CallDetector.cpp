#include "meeting/CallDetector.h"

#include "audio/PulseContext.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessTree.h"
#include "platform/core/ThreadContext.h"
#include "platform/desktop/CallPrograms.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcCallDetector, "CallDetector")

namespace {

// One scan at a time for the whole process, off the main thread: the sound
// server's answers and the process table may be slow to read.
QThreadPool& scanQueue() {
  static QThreadPool* const pool = [] {
    auto* created = new QThreadPool();
    created->setMaxThreadCount(1);
    created->setObjectName(QStringLiteral("in.corvellan.Brevio.CallDetector"));
    return created;
  }();
  return *pool;
}

CallApp appFor(const CallProgram& program, const QString& matchedDesktopId) {
  QString id = matchedDesktopId;
  if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
  if (id.isEmpty()) {
    // The entry that is installed here names the program best; else its usual id.
    id = program.desktopIds.constFirst();
    for (const QString& candidate : program.desktopIds) {
      if (desktopEntryName(candidate)) {
        id = candidate;
        break;
      }
    }
  }
  CallApp app;
  app.bundleID = id;
  app.name = desktopEntryName(id).value_or(program.name);
  return app;
}

std::optional<CallApp> knownProgram(const QString& desktopId, const QString& executable) {
  if (const CallProgram* program = callProgramForDesktopId(desktopId)) return appFor(*program, desktopId);
  if (const CallProgram* program = callProgramForExecutable(executable)) return appFor(*program, QString());
  return std::nullopt;
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

}  // namespace

CallDetector::CallDetector(QObject* parent) : CallDetector(Scan(&CallDetector::detectCallApp), parent) {}

CallDetector::CallDetector(Scan scan, QObject* parent) : QObject(parent), m_scan(std::move(scan)) {}

CallDetector::~CallDetector() = default;

const QSet<QString>& CallDetector::meetingAppBundleIDs() { return meetingAppIds(); }
const QSet<QString>& CallDetector::browserBundleIDs() { return browserAppIds(); }

void CallDetector::start() {
  if (m_timer) return;
  poll();
  QPointer<CallDetector> self(this);
  m_timer = Clock::shared().schedule(
      kPollInterval, [self] { if (self) self->poll(); }, kPollInterval);
}

void CallDetector::poll() {
  if (m_scanning) return;
  m_scanning = true;
  const qint64 ownPid = static_cast<qint64>(::getpid());
  QPointer<CallDetector> self(this);
  Scan scan = m_scan;
  scanQueue().start(handedOver([self, scan, ownPid] {
    const std::optional<CallApp> found = scan ? scan(ownPid) : std::nullopt;
    postTo(QCoreApplication::instance(), [self, found] { if (self) self->finishScan(found); });
  }));
}

void CallDetector::finishScan(const std::optional<CallApp>& found) {
  m_scanning = false;
  if (!found) {
    ++m_inactivePolls;
    if (m_inactivePolls >= 2) update(false, std::nullopt, std::nullopt);
    return;
  }
  m_inactivePolls = 0;
  update(true, found->name, found->bundleID);
}

void CallDetector::update(bool active, const std::optional<QString>& appName, const std::optional<QString>& bundleID) {
  if (m_active == active && sameText(m_appName, appName) && sameText(m_appBundleID, bundleID)) return;
  if (active)
    qCInfo(lcCallDetector).noquote() << "Call capture started:" << appName.value_or(QStringLiteral("?"));
  else if (m_active)
    qCInfo(lcCallDetector).noquote() << "Call capture ended (was" << (m_appName.value_or(QStringLiteral("?")) + QLatin1Char(')'));
  m_active = active;
  m_appName = appName;
  m_appBundleID = bundleID;
  if (onChange) onChange(m_active, m_appName, m_appBundleID);
}

std::optional<CallApp> CallDetector::findCallApp(const std::vector<CapturingStream>& streams,
                                                 const ProcessTree& processes, qint64 ownPid) {
  for (const CapturingStream& stream : streams) {
    if (!stream.running || stream.fromMonitor) continue;
    if (stream.pid == ownPid && ownPid > 0) continue;
    // What the client says of itself counts for its own process: sandboxed
    // programs cannot be followed through the process table.
    if (auto app = knownProgram(stream.applicationId, stream.processBinary)) return app;
    qint64 pid = stream.pid;
    for (int walked = 0; walked < kMaxProcessesWalked && pid > 0; ++walked) {
      const std::optional<ProcessInfo> process = processes.process(pid);
      if (!process) break;
      if (auto app = knownProgram(process->appId, process->executable)) return app;
      pid = process->parentPid;
    }
  }
  return std::nullopt;
}

std::optional<CallApp> CallDetector::detectCallApp(qint64 ownPid) {
  if (!PulseContext::serverConfigured()) return std::nullopt;
  const std::shared_ptr<PulseContext> pulse = PulseContext::shared();
  if (!pulse || !pulse->isReady()) return std::nullopt;
  const std::vector<PulseSourceOutputInfo> outputs = pulse->sourceOutputs();
  if (outputs.empty()) return std::nullopt;
  QSet<std::uint32_t> monitors;
  for (const PulseSourceInfo& source : pulse->sources())
    if (source.isMonitor) monitors.insert(source.index);
  std::vector<CapturingStream> streams;
  streams.reserve(outputs.size());
  for (const PulseSourceOutputInfo& output : outputs) {
    CapturingStream stream;
    stream.pid = output.processId;
    stream.running = !output.corked;
    stream.fromMonitor = monitors.contains(output.sourceIndex);
    stream.processBinary = output.processBinary;
    stream.applicationId = output.applicationId;
    streams.push_back(stream);
  }
  return findCallApp(streams, ProcessTree(), ownPid);
}

}  // namespace brevio
