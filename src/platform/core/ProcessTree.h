#pragma once

#include <QString>

#include <optional>

namespace brevio {

// What the process table tells about one process.
struct ProcessInfo {
  qint64 pid = 0;
  qint64 parentPid = 0;  // 0 for the first process and for kernel threads
  QString executable;    // the file name of its program, without folders
  QString appId;         // the desktop-entry id of the application scope it runs in, when the desktop gave one
};

// Reads processes from a proc file system: the real /proc, or a folder laid
// out like it in tests. Processes of other users may hide their program; the
// command line and then the short name stand in for it.
class ProcessTree {
 public:
  explicit ProcessTree(QString procRoot = QStringLiteral("/proc"));

  std::optional<ProcessInfo> process(qint64 pid) const;

 private:
  QString m_root;
};

// The application id a desktop put into a systemd unit name, as in
// "app-gnome-org.gnome.Epiphany-4242.scope" or "app-flatpak-com.slack.Slack-77.scope";
// empty when the line names no application scope.
QString appIdFromCgroup(const QString& cgroupText);

}  // namespace brevio
