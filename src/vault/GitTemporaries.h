#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// What git leaves in a repository folder when a fetch, pull or push is cut
// short (timed out, stopped, killed) or fails: the pack it was receiving
// (objects/pack/tmp_pack_*, tmp_idx_*, tmp_rev_*), loose objects half
// written (tmp_obj_*), a push's quarantine folder (objects/tmp_objdir-*), and
// the locks it held on refs. Noted before a command, so that only what that
// command left is removed, never what another git working there holds, and
// no process is ever signalled. A ref or a reflog is never among them: the
// app's fetches and pushes update their refs in one transaction of git's
// (--atomic), so one cut short wrote none, and a new ref may be the user's
// own, made from a terminal meanwhile or while the app was down.
class GitTemporaries {
 public:
  explicit GitTemporaries(QString gitDir);

  // What was noted, kept on disk while the command runs, so that what a
  // command killed with the app (kill -9) left is removed at the next launch.
  QJsonObject toJson() const;
  static std::optional<GitTemporaries> fromJson(const QJsonObject& json);
  const QString& gitDir() const { return m_gitDir; }

  // The bytes of the temporaries that were not there when this was made:
  // what a fetch has received so far.
  qint64 bytesWrittenSince() const;

  // How many more loose refs (their locks among them) or reflogs there are
  // than when this was made, whichever grew more: what a fetch has written
  // of the refs it takes, one file each, which its bytes do not show.
  qsizetype refsWrittenSince() const;

  // Removes the temporaries that were not there when this was made (plain
  // files and folders only, never through a link), once the command that
  // made them has ended with all it started; one that another process
  // still works in is another git's, and is left to it.
  void removeNew() const;

 private:
  GitTemporaries() = default;
  QStringList current(bool withLooseObjects) const;
  qsizetype looseRefs() const;
  qsizetype reflogs() const;

  QString m_gitDir;
  QSet<QString> m_before;
  qsizetype m_looseRefsBefore = 0;
  qsizetype m_reflogsBefore = 0;
};

}  // namespace brevio
