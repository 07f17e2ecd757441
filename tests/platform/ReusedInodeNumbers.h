#pragma once

#include "platform/core/SettingsFile.h"

#include <QString>

#include <map>
#include <utility>

namespace brevio::test {

// While it lives, every identity the settings file code takes is the one a
// file system that gives a freed inode out again at once would give (the
// lowest number free), whatever file system the test runs on: a file keeps
// its number while it has a name in `folder` or is open in this process, as
// the kernel keeps an inode; once neither, its number goes to the next file
// that is numbered.
class ReusedInodeNumbers {
 public:
  explicit ReusedInodeNumbers(QString folder);
  ~ReusedInodeNumbers();
  ReusedInodeNumbers(const ReusedInodeNumbers&) = delete;
  ReusedInodeNumbers& operator=(const ReusedInodeNumbers&) = delete;

  // The number of the file at `path` (a link not followed), numbering it now
  // if it has none yet, as the file system numbers a file it creates.
  SettingsFileIdentity of(const QString& path);

 private:
  using Found = std::pair<quint64, quint64>;  // device and inode as this file system gives them
  SettingsFileIdentity numbered(SettingsFileIdentity found);
  void forgetFreed();

  QString m_folder;
  std::map<Found, quint64> m_numbers;
};

}  // namespace brevio::test
