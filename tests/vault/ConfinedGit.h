#pragma once

#include <QString>
#include <QStringList>

namespace brevio::test {

// Runs plain git in `vault` under the ruleset the vault gives its git,
// without the vault's own options: what the kernel alone lets it do.
struct ConfinedGit {
  struct Result {
    bool ok = false;
    QString output;  // standard output, then standard error
  };
  static Result run(const QString& vault, const QStringList& arguments, const QByteArray& standardInput = {});
};

// The temporary folder (TMPDIR), which confined git may write in, narrowed
// to a folder of its own while it lives, so that the test's other folders
// (all beneath the test's home in /tmp) lie outside what git may write.
class NarrowTemporaryFolder {
 public:
  NarrowTemporaryFolder();
  ~NarrowTemporaryFolder();
  NarrowTemporaryFolder(const NarrowTemporaryFolder&) = delete;
  NarrowTemporaryFolder& operator=(const NarrowTemporaryFolder&) = delete;

 private:
  QByteArray m_saved;
  bool m_wasSet = false;
};

// A folder outside every place confined git may write to (while a
// NarrowTemporaryFolder lives): where would-be programs leave their traces.
class OutsideScratch {
 public:
  OutsideScratch();
  QString path() const { return m_path; }

 private:
  QString m_path;
};

}  // namespace brevio::test
