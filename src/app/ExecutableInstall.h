#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevio {

// The installed executable an update replaces. An install the user can write
// to is replaced in place; one that belongs to the system's package manager is
// left to it, so updates are only announced there.
class ExecutableInstall {
 public:
  enum class Kind { UserWritable, SystemPackage };

  explicit ExecutableInstall(QString executablePath);
  // The executable of this process, with symbolic links resolved.
  static ExecutableInstall running();

  QString executablePath() const { return m_executablePath; }
  Kind kind() const;
  // Where a verified download waits beside the executable until it is installed.
  QString stagedPath() const;

  // Writes `bytes` to the staged path with the executable's permission bits;
  // the executable itself is not touched. Returns why it failed.
  std::optional<QString> stage(const QByteArray& bytes) const;
  QByteArray readStaged() const;
  // Renames the staged file over the executable in one step, so the old
  // executable stays whole whenever anything fails. Returns why it failed.
  std::optional<QString> replaceWithStaged() const;
  void discardStaged() const;

 private:
  QString m_executablePath;
};

}  // namespace brevio
