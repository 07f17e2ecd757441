#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace brevio {

// The namespace of the feed's own elements and attributes.
inline constexpr char kUpdateFeedNamespace[] = "https://corvellan.in/xmlns/tavlin-update";

// One release offered by the update feed.
struct UpdateItem {
  QString title;
  QString version;         // compared against the running version
  QString displayVersion;  // what the user reads; the version when the feed names none
  QUrl downloadUrl;        // the new executable
  qint64 length = 0;       // bytes; 0 when the feed does not say
  QByteArray edSignature;  // base64 of the ed25519 signature over the download

  bool operator==(const UpdateItem&) const = default;
};

struct UpdateFeedError {
  QString message;
};

// Reads an RSS feed whose items carry the version as elements of our
// namespace and the download as an enclosure signed in the same namespace:
//   <item><title>…</title><t:version>1.4.0</t:version>
//     <t:shortVersionString>1.4</t:shortVersionString>
//     <enclosure url="https://…" length="123" t:edSignature="…"/></item>
// Items without a version or a download address are skipped; a feed that is
// not well-formed XML, or has no channel, is an error.
std::variant<QList<UpdateItem>, UpdateFeedError> parseUpdateFeed(const QByteArray& xml);

// Orders dotted version texts: numbers compare as numbers ("1.10" > "1.9"),
// missing parts count as zero ("1.4" == "1.4.0") and a text suffix marks a
// pre-release that sorts before its release ("1.4.0-beta2" < "1.4.0").
// Returns <0, 0 or >0 like a three-way comparison.
int compareVersions(const QString& left, const QString& right);

// Every build carries its own version as a marker in its bytes, so the
// version of a downloaded, signed executable is read from what was signed,
// never from the feed's unsigned words.
QByteArray buildVersionMarker(const QString& version);
// The version the marker in `executable` names; none without a marker.
std::optional<QString> buildVersionIn(const QByteArray& executable);

// The newest item that is newer than `runningVersion`, if any.
std::optional<UpdateItem> newestUpdate(const QList<UpdateItem>& items, const QString& runningVersion);

}  // namespace brevio
