#include "ReusedInodeNumbers.h"

#include <QDir>
#include <QFile>

#include <set>

#include <sys/stat.h>

namespace brevio::test {

namespace {

using Found = std::pair<quint64, quint64>;

bool statOf(const QString& path, bool followLink, Found& found) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if ((followLink ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) return false;
  found = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
  return true;
}

// Every file that still holds its inode: named in `folder`, or open here
// (each of the process's descriptors leads to its file, unlinked or not).
std::set<Found> filesInUse(const QString& folder) {
  std::set<Found> inUse;
  Found found;
  const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  for (const QString& name : QDir(folder).entryList(all)) {
    if (statOf(folder + QLatin1Char('/') + name, false, found)) inUse.insert(found);
  }
  const QString descriptors = QStringLiteral("/proc/self/fd");
  for (const QString& fd : QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (statOf(descriptors + QLatin1Char('/') + fd, true, found)) inUse.insert(found);
  }
  return inUse;
}

}  // namespace

ReusedInodeNumbers::ReusedInodeNumbers(QString folder) : m_folder(std::move(folder)) {
  setFileIdentityHookForTesting([this](SettingsFileIdentity found) { return numbered(found); });
}

ReusedInodeNumbers::~ReusedInodeNumbers() { setFileIdentityHookForTesting({}); }

SettingsFileIdentity ReusedInodeNumbers::of(const QString& path) {
  Found found;
  if (!statOf(path, false, found)) return {};
  return numbered({found.first, found.second});
}

void ReusedInodeNumbers::forgetFreed() {
  const std::set<Found> inUse = filesInUse(m_folder);
  std::erase_if(m_numbers, [&](const auto& entry) { return !inUse.contains(entry.first); });
}

SettingsFileIdentity ReusedInodeNumbers::numbered(SettingsFileIdentity found) {
  forgetFreed();
  const Found key{found.device, found.inode};
  if (const auto known = m_numbers.find(key); known != m_numbers.end()) return {found.device, known->second};
  std::set<quint64> taken;
  for (const auto& [file, number] : m_numbers) taken.insert(number);
  quint64 lowest = 1;
  while (taken.contains(lowest)) ++lowest;
  m_numbers[key] = lowest;
  return {found.device, lowest};
}

}  // namespace brevio::test
