#include "agent/VaultSecretScan.h"

#include "agent/Graphemes.h"
#include "agent/SecretScanner.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/RootedFolder.h"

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
#include <optional>

namespace brevio::SecretScanner {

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

// Through the vault's room: a link is never followed (what it names is
// scanned where it lies, if in the vault at all), and a pipe or device is
// refused, never waited on.
class VaultWalk {
 public:
  explicit VaultWalk(const QString& root) : m_room(root) {}

  VaultScanResult run() {
    VaultScanResult result;
    const QString rootName = QFileInfo(m_room.root()).fileName();
    if (!m_room.list(QString())) {
      result.skipped.append({rootName, SkippedFile::Reason::enumerationFailed});
      return result;
    }
    walk(QString(), rootName);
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
  void walk(const QString& folder, const QString& folderName) {
    const std::optional<QList<RootedEntry>> entries = m_room.list(folder);
    if (!entries) {
      m_failedItems.append(folderName);
      return;
    }
    for (const RootedEntry& entry : *entries) visit(folder.isEmpty() ? entry.name : folder + u'/' + entry.name, entry);
  }

  void visit(const QString& relative, const RootedEntry& entry) {
    // Version history can hold every secret ever committed; it is not read by agents.
    if (entry.name == QLatin1String(".git")) return;
    if (entry.kind == EntryKind::folder) {
      walk(relative, entry.name);
      return;
    }
    const QString extension = pathExtension(entry.name).toLower();
    if (extension != QLatin1String("md") && extension != QLatin1String("txt")) return;
    if (entry.kind == EntryKind::symbolicLink) return;
    if (entry.kind != EntryKind::regularFile) {
      m_skipped.append({relative, SkippedFile::Reason::unreadable});
      return;
    }
    const RootedRead read = m_room.read(relative, kMaxScannedFileBytes);
    if (read.tooLarge) {
      m_skipped.append({relative, SkippedFile::Reason::tooLarge});
      return;
    }
    const auto text = read.bytes ? decodeStrictUtf8(*read.bytes) : std::nullopt;
    if (!text) {
      m_skipped.append({relative, SkippedFile::Reason::unreadable});
      return;
    }
    scanText(relative, *text);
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

  RootedFolder m_room;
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
