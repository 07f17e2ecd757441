#include "platform/core/ProcessTree.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace brevio {
namespace {

// /proc files are small; anything larger is not what we expect to read.
constexpr qint64 kMaxProcFileBytes = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.read(kMaxProcFileBytes);
}

// The parent id is the second field after the name, which is wrapped in
// parentheses and may itself hold spaces and parentheses.
std::optional<qint64> parentFromStat(const QByteArray& stat) {
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return std::nullopt;
  const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
  if (fields.size() < 2) return std::nullopt;
  bool ok = false;
  const qint64 parent = fields.at(1).toLongLong(&ok);
  if (!ok || parent < 0) return std::nullopt;
  return parent;
}

QString fileNameOf(const QString& path) {
  QString name = QFileInfo(path).fileName();
  // A program replaced while it runs reads "name (deleted)".
  if (name.endsWith(QLatin1String(" (deleted)"))) name.chop(10);
  return name;
}

QString executableOf(const QString& folder) {
  const QString target = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
  if (!target.isEmpty()) return fileNameOf(target);
  if (const auto cmdline = readSmallFile(folder + QStringLiteral("/cmdline")); cmdline && !cmdline->isEmpty()) {
    const QByteArray first = cmdline->left(cmdline->indexOf('\0'));
    if (!first.isEmpty()) return fileNameOf(QString::fromLocal8Bit(first));
  }
  if (const auto comm = readSmallFile(folder + QStringLiteral("/comm"))) return QString::fromLocal8Bit(comm->trimmed());
  return {};
}

}  // namespace

QString appIdFromCgroup(const QString& cgroupText) {
  // app-<launcher>-<id>-<random>.scope, or app-<launcher>-<id>@<random>.service;
  // the launcher part is optional and the id may be escaped (\x2d for "-").
  static const QRegularExpression scope(
      QStringLiteral(R"(/app-(?:(?:gnome|kde|flatpak|snap|xdg|dbus|plasma)-)?([^/@]+)(?:-[0-9a-f]+\.scope|@[^/]*\.service|-[0-9a-f]+\.slice)(?:/|$))"),
      QRegularExpression::MultilineOption);
  QString id;
  auto matches = scope.globalMatch(cgroupText);
  while (matches.hasNext()) id = matches.next().captured(1);
  return id.replace(QLatin1String("\\x2d"), QLatin1String("-"));
}

ProcessTree::ProcessTree(QString procRoot) : m_root(std::move(procRoot)) {}

std::optional<ProcessInfo> ProcessTree::process(qint64 pid) const {
  if (pid <= 0) return std::nullopt;
  const QString folder = m_root + QLatin1Char('/') + QString::number(pid);
  const auto stat = readSmallFile(folder + QStringLiteral("/stat"));
  if (!stat) return std::nullopt;
  const std::optional<qint64> parent = parentFromStat(*stat);
  if (!parent) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.parentPid = *parent;
  info.executable = executableOf(folder);
  if (const auto cgroup = readSmallFile(folder + QStringLiteral("/cgroup")))
    info.appId = appIdFromCgroup(QString::fromUtf8(*cgroup));
  return info;
}

}  // namespace brevio
