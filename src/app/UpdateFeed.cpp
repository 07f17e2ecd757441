#include "app/UpdateFeed.h"

#include <QXmlStreamReader>

namespace brevio {

namespace {

struct VersionToken {
  bool number = false;
  QString text;  // digits without leading zeros, or a lower-case word
};

QList<VersionToken> versionTokens(const QString& version) {
  QList<VersionToken> tokens;
  qsizetype i = 0;
  while (i < version.size()) {
    const QChar c = version.at(i);
    if (c.isDigit() || c.isLetter()) {
      const bool number = c.isDigit();
      qsizetype end = i;
      while (end < version.size() && (number ? version.at(end).isDigit() : version.at(end).isLetter())) ++end;
      QString text = version.mid(i, end - i);
      if (number) {
        qsizetype zeros = 0;
        while (zeros < text.size() - 1 && text.at(zeros) == QLatin1Char('0')) ++zeros;
        text.remove(0, zeros);
      } else {
        text = text.toLower();
      }
      tokens.append({number, text});
      i = end;
    } else {
      ++i;  // separators only split
    }
  }
  return tokens;
}

int compareNumbers(const QString& left, const QString& right) {
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  const int order = left.compare(right);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool isZero(const VersionToken& token) { return token.number && token.text == QLatin1String("0"); }

// What is left of the longer version decides: more numbers above zero make it
// newer, a word makes it a pre-release of the shorter one.
int compareRemainder(const QList<VersionToken>& tokens, qsizetype from) {
  for (qsizetype i = from; i < tokens.size(); ++i) {
    if (!tokens.at(i).number) return -1;
    if (!isZero(tokens.at(i))) return 1;
  }
  return 0;
}

qint64 parseLength(QStringView text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok && value > 0 ? value : 0;
}

UpdateItem readItem(QXmlStreamReader& reader) {
  const QString ns = QLatin1String(kUpdateFeedNamespace);
  UpdateItem item;
  while (reader.readNextStartElement()) {
    const QStringView name = reader.name();
    if (reader.namespaceUri().isEmpty() && name == QLatin1String("title")) {
      item.title = reader.readElementText().trimmed();
    } else if (reader.namespaceUri() == ns && name == QLatin1String("version")) {
      item.version = reader.readElementText().trimmed();
    } else if (reader.namespaceUri() == ns && name == QLatin1String("shortVersionString")) {
      item.displayVersion = reader.readElementText().trimmed();
    } else if (reader.namespaceUri().isEmpty() && name == QLatin1String("enclosure")) {
      const QXmlStreamAttributes attributes = reader.attributes();
      item.downloadUrl = QUrl(attributes.value(QLatin1String("url")).toString().trimmed(), QUrl::StrictMode);
      item.length = parseLength(attributes.value(QLatin1String("length")));
      item.edSignature = attributes.value(ns, QLatin1String("edSignature")).toString().trimmed().toLatin1();
      reader.skipCurrentElement();
    } else {
      reader.skipCurrentElement();
    }
  }
  if (item.displayVersion.isEmpty()) item.displayVersion = item.version;
  return item;
}

}  // namespace

std::variant<QList<UpdateItem>, UpdateFeedError> parseUpdateFeed(const QByteArray& xml) {
  QXmlStreamReader reader(xml);
  QList<UpdateItem> items;
  bool sawChannel = false;
  if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")) {
    if (reader.hasError()) return UpdateFeedError{reader.errorString()};
    return UpdateFeedError{QStringLiteral("the feed is not an RSS document")};
  }
  while (reader.readNextStartElement()) {
    if (reader.name() != QLatin1String("channel")) {
      reader.skipCurrentElement();
      continue;
    }
    sawChannel = true;
    while (reader.readNextStartElement()) {
      if (reader.name() != QLatin1String("item")) {
        reader.skipCurrentElement();
        continue;
      }
      UpdateItem item = readItem(reader);
      if (!item.version.isEmpty() && item.downloadUrl.isValid() && !item.downloadUrl.isRelative())
        items.append(std::move(item));
    }
  }
  if (reader.hasError()) return UpdateFeedError{reader.errorString()};
  if (!sawChannel) return UpdateFeedError{QStringLiteral("the feed has no channel")};
  return items;
}

int compareVersions(const QString& left, const QString& right) {
  const QList<VersionToken> a = versionTokens(left);
  const QList<VersionToken> b = versionTokens(right);
  const qsizetype shared = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < shared; ++i) {
    const VersionToken& x = a.at(i);
    const VersionToken& y = b.at(i);
    if (x.number && y.number) {
      if (const int order = compareNumbers(x.text, y.text)) return order;
    } else if (x.number != y.number) {
      // A number where the other has a word: the word is a pre-release.
      return x.number ? 1 : -1;
    } else if (const int order = x.text.compare(y.text)) {
      return order < 0 ? -1 : 1;
    }
  }
  if (a.size() > shared) return compareRemainder(a, shared);
  if (b.size() > shared) return -compareRemainder(b, shared);
  return 0;
}

namespace {

// The marker of this build is written beside appVersion(); it is looked for
// with a prefix assembled at run time, so its text appears only there.
QByteArray markerPrefix() { return QByteArray("\ntavlin-build-") + QByteArray("version="); }

}  // namespace

QByteArray buildVersionMarker(const QString& version) { return markerPrefix() + version.toUtf8() + '\n'; }

std::optional<QString> buildVersionIn(const QByteArray& executable) {
  const QByteArray prefix = markerPrefix();
  const qsizetype at = executable.indexOf(prefix);
  if (at < 0) return std::nullopt;
  const qsizetype start = at + prefix.size();
  const qsizetype end = executable.indexOf('\n', start);
  if (end < 0 || end - start > 64 || end == start) return std::nullopt;
  return QString::fromUtf8(executable.mid(start, end - start));
}

std::optional<UpdateItem> newestUpdate(const QList<UpdateItem>& items, const QString& runningVersion) {
  std::optional<UpdateItem> newest;
  for (const UpdateItem& item : items) {
    if (compareVersions(item.version, runningVersion) <= 0) continue;
    if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
  }
  return newest;
}

}  // namespace brevio
