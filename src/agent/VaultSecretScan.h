#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace brevio {

// The scan of the whole notes folder for credentials that the settings window
// runs before agent access goes on, with the fingerprints that let the user
// accept a finding once without the secret itself ever being stored.
namespace SecretScanner {

struct SecretFinding {
  QString file;  // relative to the vault root with "/", or the bare file name
  int line = 1;  // 1-based line on which the secret starts
  QString ruleID;
  QString ruleLabel;
  QString maskedMatch;
  QString fingerprint;  // 64 lower-case hexadecimal digits

  QString identity() const;
  bool operator==(const SecretFinding&) const = default;
};

struct SkippedFile {
  enum class Reason { tooLarge, unreadable, enumerationFailed };
  QString file;
  Reason reason = Reason::unreadable;

  static QString reasonName(Reason reason);
  QString identity() const;
  bool operator==(const SkippedFile&) const = default;
};

struct VaultScanResult {
  QList<SecretFinding> findings;  // by file, then line
  QList<SkippedFile> skipped;     // by file
  bool operator==(const VaultScanResult&) const = default;
};

// Files larger than this many bytes are passed over as too large.
inline constexpr qint64 kMaxScannedFileBytes = 2 * 1024 * 1024;

// Blocking; never fails: what cannot be read becomes a skipped entry.
VaultScanResult scanVault(const QString& vaultFolder);

// The secret as the user may see it: "abcd…yz", or bullets when short.
QString mask(const QString& secret);
// HMAC-SHA256 over the secret (white space removed), NUL and the rule id,
// under the installation's key, as 64 hexadecimal digits.
QString fingerprint(const QString& secret, const QString& ruleID);
// Whether fingerprints survive this run: the key file could be read or made.
// Without it accepted findings must not be applied.
bool hasPersistentFingerprintKey();

QString fingerprintKeyPath();
QString acceptedPath();
// Replaces the accepted fingerprints, sorted, owner-only. Errors are swallowed.
void saveAccepted(const QSet<QString>& fingerprints);
// The accepted fingerprints; empty when the file is missing or not a JSON
// array of strings.
QSet<QString> loadAccepted();

// UTF-16 offsets at which lines start; only line feeds start a line.
QList<qsizetype> lineStarts(const QString& text);
int lineNumber(qsizetype utf16Offset, const QList<qsizetype>& lineStarts);

}  // namespace SecretScanner
}  // namespace brevio
