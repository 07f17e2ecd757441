#include "app/BundleRenameMigration.h"

#include "app/LaunchMode.h"
#include "app/LauncherEntry.h"
#include "app/QuitCause.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessRunner.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/LoginItem.h"
#include "platform/desktop/RunningInstances.h"
#include "platform/desktop/Trash.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcMigration, "Migration")

namespace {

constexpr char kTranslocationMarker[] = "/AppTranslocation/";

QString standardized(const QString& path) { return QDir::cleanPath(path); }

QString parentOf(const QString& path) { return standardized(QFileInfo(standardized(path)).path()); }

QString lastComponent(const QString& path) { return QFileInfo(standardized(path)).fileName(); }

bool hasFlagArgument(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments.at(i).startsWith(QStringLiteral("--"))) return true;
  return false;
}

bool isApplicationsFolder(const QString& folder, const QStringList& applicationsFolders) {
  for (const QString& candidate : applicationsFolders)
    if (standardized(candidate) == folder) return true;
  return false;
}

QString inFolder(const QString& folder, const QString& name) { return standardized(folder + QLatin1Char('/') + name); }

bool existsAt(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// The bundle's own folder first, then the other Applications folders in order.
QStringList searchOrder(const QString& parent, const QStringList& applicationsFolders) {
  QStringList folders{parent};
  for (const QString& folder : applicationsFolders)
    if (standardized(folder) != parent) folders.append(standardized(folder));
  return folders;
}

std::optional<QByteArray> contentDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return std::nullopt;
  return hash.result();
}

bool processIsAlive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The install folder a running copy was started from: its executable's path
// without the place installs keep the executable in.
QString bundleOfProcess(qint64 pid, const QString& executableInBundle) {
  const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  const QString suffix = QLatin1Char('/') + executableInBundle;
  if (executable.isEmpty() || !executable.endsWith(suffix)) return QString();  // gone, deleted or another layout
  return standardized(executable.chopped(suffix.size()));
}

void refreshDesktopDatabase(const QString& folder) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  if (tool.isEmpty() || !QCoreApplication::instance()) return;
  ProcessRequest request;
  request.program = tool;
  request.arguments = {QStringLiteral("-q"), folder};
  request.timeout = std::chrono::seconds(5);
  QCoro::connect(ProcessRunner::system().runAsync(request), QCoreApplication::instance(),
                 [folder](const ProcessResult& result) {
                   qCInfo(lcMigration).noquote() << QStringLiteral("update-desktop-database %1: exit %2")
                                                        .arg(folder)
                                                        .arg(result.started && !result.timedOut ? result.exitCode : -1);
                 });
}

void registerOnDesktop(const QString& executable) {
  if (const std::optional<QString> error = LauncherEntry::write(executable)) {
    qCCritical(lcMigration).noquote() << QStringLiteral("could not register %1: %2").arg(executable, *error);
    return;
  }
  qCInfo(lcMigration).noquote() << QStringLiteral("registered %1 for %2: links").arg(executable, QLatin1String(LauncherEntry::kLinkScheme));
  refreshDesktopDatabase(QFileInfo(LauncherEntry::standardPath()).absolutePath());
}

std::optional<QString> startDetachedProcess(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (process.startDetached()) return std::nullopt;
  return process.errorString();
}

// The retries of busy legacy copies; each timer drops itself when it fires.
std::map<quint64, std::unique_ptr<ClockTimer>>& pendingRetries() {
  static std::map<quint64, std::unique_ptr<ClockTimer>> retries;
  return retries;
}

}  // namespace

BundleRenameMigration::Services BundleRenameMigration::Services::system() {
  Services services;
  const QString executableInBundle = RunningCopy::current({}).executableInBundle;
  services.runningApplications = [executableInBundle] {
    QList<qint64> pids = RunningInstances(appRuntimeFolder()).otherInstances();
    pids.append(RunningInstances::currentPid());
    QList<RunningApplication> running;
    for (const qint64 pid : pids) running.append({pid, bundleOfProcess(pid, executableInBundle)});
    return running;
  };
  services.isTerminated = [](qint64 pid) { return !processIsAlive(pid); };
  // The same path as a quit the user asks for: a copy that records asks first.
  services.terminate = [](qint64 pid) { RunningInstances(appRuntimeFolder()).send(pid, QByteArrayLiteral("terminate")); };
  services.moveToTrash = [](const QString& path) { return brevio::moveToTrash(path); };
  services.registerLocation = &registerOnDesktop;
  services.startDetached = &startDetachedProcess;
  services.requestQuit = [] {
    QuitCause::record(QStringLiteral("the app moved to its new name and starts again there"));
    QCoreApplication::quit();
  };
  return services;
}

BundleRenameMigration::Services& BundleRenameMigration::services() {
  static Services services = Services::system();
  return services;
}

const QList<int>& BundleRenameMigration::trashRetryDelaysSeconds() {
  static const QList<int> delays{5, 15, 60, 300, 900, 1800};
  return delays;
}

BundleRenameMigration::RunningCopy BundleRenameMigration::RunningCopy::current(const QStringList& arguments) {
  RunningCopy self;
  self.bundlePath = standardized(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
  self.identifier = QString::fromLatin1(kBundleIdentifier);
  self.build = appBuildNumber();
  self.executable = QStringLiteral("/proc/self/exe");
  self.executableInBundle = QDir(self.bundlePath).relativeFilePath(QCoreApplication::applicationFilePath());
  self.arguments = arguments;
  return self;
}

QString BundleRenameMigration::RunningCopy::installedExecutable(const QString& bundle) const {
  return inFolder(bundle, executableInBundle);
}

const QStringList& BundleRenameMigration::legacyBundleNames() {
  static const QStringList names{QStringLiteral("Brevio.app"), QStringLiteral("Brevio Notes.app")};
  return names;
}

QString BundleRenameMigration::currentBundleName() { return QStringLiteral("Tavlin.app"); }

QStringList BundleRenameMigration::applicationsFolders() {
  return {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/Applications")};
}

BundleRenameMigration::Outcome BundleRenameMigration::rename(const QString& bundlePath,
                                                             const QStringList& applicationsFolders,
                                                             const QStringList& arguments) {
  const QString bundle = standardized(bundlePath);
  const QString name = lastComponent(bundle);
  if (!legacyBundleNames().contains(name))
    return Skipped{QStringLiteral("bundle is named ") + name + QStringLiteral(", not one of ") +
                   legacyBundleNames().join(QStringLiteral(" / "))};
  if (hasFlagArgument(arguments)) return Skipped{QStringLiteral("launched with flags — harness run")};
  if (bundle.contains(QLatin1String(kTranslocationMarker))) return Skipped{QStringLiteral("running translocated")};
  const QString parent = parentOf(bundle);
  if (!isApplicationsFolder(parent, applicationsFolders))
    return Skipped{QStringLiteral("parent ") + parent + QStringLiteral(" is not an Applications folder")};
  const QString target = standardized(parent + QLatin1Char('/') + currentBundleName());
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
    return Skipped{currentBundleName() + QStringLiteral(" already exists at ") + target};
  if (::access(QFile::encodeName(parent).constData(), W_OK) != 0)
    return Skipped{parent + QStringLiteral(" is not writable")};
  if (::rename(QFile::encodeName(bundle).constData(), QFile::encodeName(target).constData()) != 0)
    return Failed{QString::fromLocal8Bit(std::strerror(errno))};
  return Renamed{target};
}

QString BundleRenameMigration::describe(const Outcome& outcome) {
  if (const auto* skipped = std::get_if<Skipped>(&outcome)) return QStringLiteral("skipped — ") + skipped->reason;
  if (const auto* renamed = std::get_if<Renamed>(&outcome)) return QStringLiteral("renamed → ") + renamed->newPath;
  return QStringLiteral("failed — ") + std::get<Failed>(outcome).error;
}

std::optional<qint64> BundleRenameMigration::parseBuild(const QString& text) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (!integer.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

BundleRenameMigration::BundleInfo BundleRenameMigration::bundleInfo(const QString& bundlePath) {
  BundleInfo info;
  QFile file(inFolder(bundlePath, QStringLiteral("share/Brevio/bundle-info.json")));
  if (!file.open(QIODevice::ReadOnly)) return info;
  const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
  if (const QJsonValue identifier = object.value(QStringLiteral("identifier")); identifier.isString())
    info.identifier = identifier.toString();
  if (const QJsonValue build = object.value(QStringLiteral("build")); build.isString())
    info.build = parseBuild(build.toString());
  return info;
}

bool BundleRenameMigration::isSameProgram(const QString& candidateExecutable, const QString& ownExecutable) {
  const std::optional<QByteArray> candidate = contentDigest(candidateExecutable);
  return candidate && candidate == contentDigest(ownExecutable);
}

BundleRenameMigration::DuplicateAction BundleRenameMigration::duplicateAction(const RunningCopy& self,
                                                                              const QStringList& applicationsFolders) {
  const QString bundle = standardized(self.bundlePath);
  const QString parent = parentOf(bundle);
  if (hasFlagArgument(self.arguments)) return NoDuplicate{};
  if (bundle.contains(QLatin1String(kTranslocationMarker))) return NoDuplicate{};
  if (!isApplicationsFolder(parent, applicationsFolders)) return NoDuplicate{};
  const QStringList folders = searchOrder(parent, applicationsFolders);
  const QString name = lastComponent(bundle);

  if (name == currentBundleName()) {
    QStringList legacyCopies;
    for (const QString& folder : folders) {
      for (const QString& legacyName : legacyBundleNames()) {
        const QString candidate = inFolder(folder, legacyName);
        if (candidate == bundle || !existsAt(candidate)) continue;
        const BundleInfo info = bundleInfo(candidate);
        if (info.identifier != self.identifier) continue;
        // A copy without a build only asks that this one has a build of 0 or more.
        if (self.build < info.build.value_or(0)) continue;
        legacyCopies.append(candidate);
      }
    }
    if (legacyCopies.isEmpty()) return NoDuplicate{};
    return TrashLegacy{legacyCopies};
  }

  if (legacyBundleNames().contains(name)) {
    for (const QString& folder : folders) {
      const QString candidate = inFolder(folder, currentBundleName());
      if (candidate == bundle || !existsAt(candidate)) continue;
      const BundleInfo info = bundleInfo(candidate);
      if (info.identifier != self.identifier || !info.build || *info.build < self.build) continue;
      // The hand-over trashes this copy and starts the other: only ever for
      // the very same program, whatever its folder claims to be.
      if (!isSameProgram(self.installedExecutable(candidate), self.executable)) continue;
      return HandOver{candidate};
    }
  }
  return NoDuplicate{};
}

bool BundleRenameMigration::isRunning(const QString& bundlePath, const QList<RunningApplication>& running) {
  const QString bundle = standardized(bundlePath);
  for (const RunningApplication& application : running)
    if (!application.bundlePath.isEmpty() && standardized(application.bundlePath) == bundle &&
        !services().isTerminated(application.pid))
      return true;
  return false;
}

BundleRenameMigration::TrashPass BundleRenameMigration::trashIdleCopies(const QStringList& bundlePaths,
                                                                        const QString& identifier,
                                                                        const QList<RunningApplication>& running) {
  TrashPass pass;
  for (const QString& bundle : bundlePaths) {
    if (isRunning(bundle, running)) {
      pass.busy.append(bundle);
      continue;
    }
    if (bundleInfo(bundle).identifier != identifier) continue;
    if (const std::optional<QString> error = services().moveToTrash(bundle)) {
      qCCritical(lcMigration).noquote() << QStringLiteral("could not trash %1: %2").arg(bundle, *error);
      continue;
    }
    pass.trashed.append(bundle);
  }
  return pass;
}

void BundleRenameMigration::trashLegacyCopies(const QStringList& bundlePaths, const RunningCopy& self, int attempt) {
  const QList<RunningApplication> running = services().runningApplications();
  if (attempt == 0) {
    for (const RunningApplication& application : running) {
      if (application.bundlePath.isEmpty()) continue;
      const QString bundle = standardized(application.bundlePath);
      if (std::any_of(bundlePaths.begin(), bundlePaths.end(),
                      [&](const QString& listed) { return standardized(listed) == bundle; }))
        services().terminate(application.pid);
    }
  }
  const TrashPass pass = trashIdleCopies(bundlePaths, self.identifier, running);
  for (const QString& trashed : pass.trashed)
    qCInfo(lcMigration).noquote() << QStringLiteral("moved the old copy %1 to the Trash").arg(trashed);
  // The launcher entry may have named a trashed copy: point it here again.
  if (!pass.trashed.isEmpty()) services().registerLocation(self.installedExecutable(self.bundlePath));
  if (pass.busy.isEmpty() || attempt >= trashRetryDelaysSeconds().size()) return;

  static quint64 nextRetry = 0;
  const quint64 id = ++nextRetry;
  const std::chrono::seconds delay(trashRetryDelaysSeconds().at(attempt));
  pendingRetries()[id] = Clock::shared().schedule(delay, [id, busy = pass.busy, self, attempt] {
    pendingRetries().erase(id);
    trashLegacyCopies(busy, self, attempt + 1);
  });
}

bool BundleRenameMigration::relaunch(const QString& bundlePath, const RunningCopy& self) {
  // Started directly, with no shell in between; the new copy ends this one
  // through the single-instance rule if it is still there.
  const QString executable = self.installedExecutable(bundlePath);
  if (const std::optional<QString> error = services().startDetached(executable, self.arguments.mid(1))) {
    qCCritical(lcMigration).noquote() << QStringLiteral("relaunch spawn failed: %1").arg(*error);
    return false;
  }
  services().requestQuit();
  return true;
}

void BundleRenameMigration::reregisterLoginItemIfNeeded() {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.boolean(QLatin1String(kPendingLoginItemKey))) return;
  LoginItem& item = LoginItem::standard();
  if (const std::optional<QString> error = item.unregisterItem())
    qCInfo(lcMigration).noquote() << QStringLiteral("login item unregister before re-register: %1").arg(*error);
  if (const std::optional<QString> error = item.registerItem()) {
    qCCritical(lcMigration).noquote()
        << QStringLiteral("login item re-registration failed, retrying next launch: %1").arg(*error);
    return;
  }
  const LoginItem::Status status = item.status();
  if (status != LoginItem::Status::Enabled) {
    qCCritical(lcMigration).noquote() << QStringLiteral("login item registered but status is %1; retrying next launch")
                                             .arg(LoginItem::describe(status));
    return;
  }
  defaults.remove(QLatin1String(kPendingLoginItemKey));
  qCInfo(lcMigration).noquote() << QStringLiteral("re-registered the login item after the bundle rename");
}

bool BundleRenameMigration::runIfNeeded(const QStringList& arguments) {
  return runIfNeeded(RunningCopy::current(arguments), applicationsFolders());
}

bool BundleRenameMigration::runIfNeeded(const RunningCopy& self, const QStringList& applicationsFolders) {
  // Read before anything moves: a moved install leaves its autostart entry
  // pointing at nothing.
  const bool loginItemEnabled = LoginItem::standard().status() == LoginItem::Status::Enabled;

  const DuplicateAction action = duplicateAction(self, applicationsFolders);
  if (const auto* legacy = std::get_if<TrashLegacy>(&action)) {
    trashLegacyCopies(legacy->bundlePaths, self, 0);
    return false;
  }
  if (const auto* handOver = std::get_if<HandOver>(&action)) {
    qCInfo(lcMigration).noquote() << QStringLiteral("%1 is installed and not older; handing over").arg(handOver->bundlePath);
    if (const std::optional<QString> error = services().moveToTrash(self.bundlePath))
      qCCritical(lcMigration).noquote() << QStringLiteral("could not trash the old copy: %1").arg(*error);
    services().registerLocation(self.installedExecutable(handOver->bundlePath));
    return relaunch(handOver->bundlePath, self);
  }

  const Outcome outcome = rename(self.bundlePath, applicationsFolders, self.arguments);
  if (std::holds_alternative<Skipped>(outcome)) return false;
  if (const auto* failed = std::get_if<Failed>(&outcome)) {
    qCCritical(lcMigration).noquote() << QStringLiteral("bundle rename to %1 failed: %2")
                                             .arg(currentBundleName(), failed->error);
    return false;
  }
  const QString newBundle = std::get<Renamed>(outcome).newPath;
  qCInfo(lcMigration).noquote() << QStringLiteral("renamed bundle to %1, relaunching").arg(newBundle);
  if (loginItemEnabled) UserDefaults::standard().set(QLatin1String(kPendingLoginItemKey), true);
  services().registerLocation(self.installedExecutable(newBundle));
  return relaunch(newBundle, self);
}

bool BundleRenameMigration::isSelfTestRequested(const QStringList& arguments) {
  return brevio::isSelfTestRequested(arguments);
}

}  // namespace brevio
