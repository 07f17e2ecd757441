#pragma once

#include <QByteArray>
#include <QStringList>

namespace brevio {

// Six words that stand for a device's public key, for people to compare on
// both devices before one lets the other in: SHA-256 over a fixed label and
// the key, the first six digest bytes each picking a word of a fixed table.
// Label and table are part of what every device must agree on.
namespace FingerprintLabels {
// 25 bytes: names the team-key fingerprint, version 1.
inline constexpr char kDomain[] = "brevio.team-key.fprint.v1";
}  // namespace FingerprintLabels

// 256 distinct lower-case words of 4 to 8 letters, in alphabetical order.
const QStringList& fingerprintWordTable();
QStringList fingerprintWords(const QByteArray& publicKey);
// Same length and the same word at every position, exactly.
bool fingerprintMatches(const QStringList& words, const QStringList& fingerprint);

}  // namespace brevio
