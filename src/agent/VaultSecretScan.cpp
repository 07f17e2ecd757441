#include "agent/VaultSecretScan.h"

#include "agent/Graphemes.h"
#include "agent/SecretScanner.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace brevio::SecretScanner {

namespace fs = std::filesystem;

namespace {

constexpr qsizetype kKeyBytes = 32;

QByteArray randomKey() {
  QByteArray key(kKeyBytes, Qt::Uninitialized);
  // The system generator reads the kernel's secure source and cannot fail.
  QRandomGenerator::system()->generate(key.begin(), key.end());
  return key;
}

// The installation's key, read or made once per process. Accepted findings
// are remembered by fingerprints under it, so losing it voids acceptances.
std::optional<QByteArray> loadOrCreatePersistentKey() {
  const QString path = fingerprintKeyPath();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    if (bytes.size() == kKeyBytes) {
      if (permissionBits(path) != 0600) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
      return bytes;
    }
  }
  const QByteArray key = randomKey();
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!writeFileAtomically(path, key).ok) return std::nullopt;
  return key;
}

struct Keys {
  QMutex mutex;
  bool persistentLoaded = false;
  std::optional<QByteArray> persistent;
  std::optional<QByteArray> fallback;
};

Keys& keys() {
  static Keys shared;
  return shared;
}

const std::optional<QByteArray>& persistentKey(Keys& k) {
  if (!k.persistentLoaded) {
    k.persistent = loadOrCreatePersistentKey();
    k.persistentLoaded = true;
  }
  return k.persistent;
}

QByteArray fingerprintKey() {
  Keys& k = keys();
  QMutexLocker lock(&k.mutex);
  if (const auto& key = persistentKey(k)) return *key;
  if (!k.fallback) k.fallback = randomKey();
  return *k.fallback;
}

// Spaces, tabs and the other space separators, but not line breaks.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString pathExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) return {};
  return fileName.mid(dot + 1);
}

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

class VaultWalk {
 public:
  explicit VaultWalk(QString root) : m_root(std::move(root)), m_rootPrefix(m_root + u'/') {}

  VaultScanResult run() {
    VaultScanResult result;
    std::error_code error;
    fs::directory_iterator top(fs::path(m_root.toStdString()), error);
    if (error) {
      result.skipped.append({QFileInfo(m_root).fileName(), SkippedFile::Reason::enumerationFailed});
      return result;
    }
    walk(std::move(top), QFileInfo(m_root).fileName());
    for (const QString& name : std::as_const(m_failedItems))
      m_skipped.append({name, SkippedFile::Reason::enumerationFailed});
    std::stable_sort(m_skipped.begin(), m_skipped.end(),
                     [](const SkippedFile& a, const SkippedFile& b) { return a.file < b.file; });
    std::stable_sort(m_findings.begin(), m_findings.end(), [](const SecretFinding& a, const SecretFinding& b) {
      return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    result.findings = std::move(m_findings);
    result.skipped = std::move(m_skipped);
    return result;
  }

 private:
  void walk(fs::directory_iterator it, const QString& folderName) {
    std::error_code error;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      visit(*it);
    }
    if (error) m_failedItems.append(folderName);
  }

  void visit(const fs::directory_entry& entry) {
    const QString path = QString::fromStdString(entry.path().string());
    const QString name = QFileInfo(path).fileName();
    // Version history can hold every secret ever committed; it is not read by agents.
    if (name == QLatin1String(".git")) return;
    std::error_code error;
    const fs::file_status own = entry.symlink_status(error);
    const bool known = !error;
    if (known && fs::is_directory(own)) {
      fs::directory_iterator children(entry.path(), error);
      if (error) m_failedItems.append(name);
      else walk(std::move(children), name);
      return;
    }
    const QString extension = pathExtension(name).toLower();
    if (extension != QLatin1String("md") && extension != QLatin1String("txt")) return;
    if (known && fs::is_symlink(own)) {
      const fs::path target = fs::weakly_canonical(entry.path(), error);
      if (error || !QString::fromStdString(target.lexically_normal().string()).startsWith(m_rootPrefix)) return;
    }
    const QString reported = reportedName(path);
    // A pipe or device would block the read for good.
    const fs::file_status target = entry.status(error);
    if (!error && !fs::is_regular_file(target)) {
      m_skipped.append({reported, SkippedFile::Reason::unreadable});
      return;
    }
    std::optional<qint64> size;
    const std::uintmax_t bytes = fs::file_size(entry.path(), error);
    if (!error) size = qint64(bytes);
    if (size && *size > kMaxScannedFileBytes) {
      m_skipped.append({reported, SkippedFile::Reason::tooLarge});
      return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      m_skipped.append({reported, SkippedFile::Reason::unreadable});
      return;
    }
    // One byte past the limit is enough to know it is too large.
    const QByteArray content = file.read(kMaxScannedFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
      m_skipped.append({reported, SkippedFile::Reason::unreadable});
      return;
    }
    // Tested before decoding: the read stops one byte past the limit, which
    // may cut a character in two.
    if (content.size() > kMaxScannedFileBytes) {
      m_skipped.append({reported, SkippedFile::Reason::tooLarge});
      return;
    }
    const auto text = decodeStrictUtf8(content);
    if (!text) {
      m_skipped.append({reported, SkippedFile::Reason::unreadable});
      return;
    }
    scanText(reported, *text);
  }

  QString reportedName(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    if (clean.startsWith(m_rootPrefix)) return clean.mid(m_rootPrefix.size());
    return QFileInfo(clean).fileName();
  }

  void scanText(const QString& reported, const QString& text) {
    const QList<Match> found = matches(text);
    if (found.isEmpty()) return;
    const QList<qsizetype> starts = lineStarts(text);
    for (const Match& match : found) {
      m_findings.append({reported, lineNumber(match.utf16Offset, starts), match.ruleID, match.ruleLabel,
                         mask(match.secret), fingerprint(match.secret, match.ruleID)});
    }
  }

  QString m_root;
  QString m_rootPrefix;
  QStringList m_failedItems;
  QList<SecretFinding> m_findings;
  QList<SkippedFile> m_skipped;
};

}  // namespace

QString SecretFinding::identity() const {
  return file + u':' + QString::number(line) + u':' + ruleID + u':' + fingerprint;
}

QString SkippedFile::reasonName(Reason reason) {
  switch (reason) {
    case Reason::tooLarge: return QStringLiteral("tooLarge");
    case Reason::unreadable: return QStringLiteral("unreadable");
    case Reason::enumerationFailed: return QStringLiteral("enumerationFailed");
  }
  return {};
}

QString SkippedFile::identity() const { return file + u':' + reasonName(reason); }

VaultScanResult scanVault(const QString& vaultFolder) {
  const QFileInfo info(vaultFolder);
  QString root = info.canonicalFilePath();
  if (root.isEmpty()) root = QDir::cleanPath(info.absoluteFilePath());
  return VaultWalk(root).run();
}

QString mask(const QString& secret) {
  QString text = secret;
  text.remove(u'\n');
  text.remove(u'\r');
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  const GraphemeText characters(text.mid(begin, end - begin));
  const qsizetype n = characters.count();
  if (n < 7) return QString(std::max<qsizetype>(n, 1), QChar(0x2022));
  return characters.mid(0, 4) + QChar(0x2026) + characters.mid(n - 2, 2);
}

QString fingerprint(const QString& secret, const QString& ruleID) {
  QString compact;
  compact.reserve(secret.size());
  // Every white space and line break goes, so a re-wrapped key block keeps
  // its fingerprint.
  for (const char32_t c : secret.toUcs4()) {
    if (!QChar::isSpace(c)) compact.append(QString::fromUcs4(&c, 1));
  }
  QByteArray message = compact.toUtf8();
  message.append('\0');
  message.append(ruleID.toUtf8());
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(message, fingerprintKey(), QCryptographicHash::Sha256).toHex());
}

bool hasPersistentFingerprintKey() {
  Keys& k = keys();
  QMutexLocker lock(&k.mutex);
  return persistentKey(k).has_value();
}

QString fingerprintKeyPath() { return appDataFolder() + QStringLiteral("/secret-scan-fingerprint.key"); }

QString acceptedPath() { return appDataFolder() + QStringLiteral("/secret-scan-accepted.json"); }

void saveAccepted(const QSet<QString>& fingerprints) {
  const QString path = acceptedPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QStringList sorted(fingerprints.cbegin(), fingerprints.cend());
  std::sort(sorted.begin(), sorted.end());
  const QByteArray bytes = QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact);
  if (writeFileAtomically(path, bytes).ok) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QSet<QString> loadAccepted() {
  QFile file(acceptedPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isArray()) return {};
  QSet<QString> accepted;
  for (const QJsonValue& value : document.array()) {
    if (!value.isString()) return {};
    accepted.insert(value.toString());
  }
  return accepted;
}

QList<qsizetype> lineStarts(const QString& text) {
  QList<qsizetype> starts{0};
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i] == u'\n') starts.append(i + 1);
  return starts;
}

int lineNumber(qsizetype utf16Offset, const QList<qsizetype>& starts) {
  if (starts.size() < 2) return 1;
  const auto after = std::upper_bound(starts.cbegin(), starts.cend(), utf16Offset);
  return int(std::max<qsizetype>(after - starts.cbegin(), 1));
}

}  // namespace brevio::SecretScanner
