#include "brain/NetworkHosts.h"

#include <QStringList>

namespace brevio {

namespace {

bool isAsciiDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar character : text)
    if (character < QLatin1Char('0') || character > QLatin1Char('9')) return false;
  return true;
}

bool hasLocalSuffix(const QString& host) {
  static const QStringList suffixes{QStringLiteral(".local"), QStringLiteral(".lan"),
                                    QStringLiteral(".home"),  QStringLiteral(".home.arpa"),
                                    QStringLiteral(".internal"), QStringLiteral(".fritz.box")};
  for (const QString& suffix : suffixes)
    if (host.endsWith(suffix)) return true;
  return false;
}

bool isPrivateIPv6(const QString& host) {
  const QString head = host.section(QLatin1Char(':'), 0, 0);
  if (head.size() != 4) return false;
  bool ok = false;
  const uint value = head.toUInt(&ok, 16);
  if (!ok) return false;
  return (value & 0xffc0) == 0xfe80 || (value & 0xfe00) == 0xfc00;
}

QString bareHost(QString host) {
  host = host.toLower();
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  return host;
}

}  // namespace

std::optional<std::array<int, 4>> parseIPv4(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
  if (parts.size() != 4) return std::nullopt;
  std::array<int, 4> octets{};
  for (int index = 0; index < 4; ++index) {
    if (!isAsciiDigits(parts[index])) return std::nullopt;
    bool ok = false;
    const qulonglong value = parts[index].toULongLong(&ok);
    if (!ok || value > 255) return std::nullopt;
    octets[static_cast<size_t>(index)] = static_cast<int>(value);
  }
  return octets;
}

bool isLoopbackHost(const QString& rawHost) {
  const QString host = bareHost(rawHost);
  if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
  const auto octets = parseIPv4(host);
  return octets && (*octets)[0] == 127;
}

bool isLocalNetworkHost(const QString& rawHost) {
  const QString host = bareHost(rawHost);
  if (isLoopbackHost(host)) return false;
  if (host.contains(QLatin1Char(':'))) return isPrivateIPv6(host);
  if (const auto octets = parseIPv4(host)) {
    const int a = (*octets)[0];
    const int b = (*octets)[1];
    return a == 10 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
  }
  if (!host.contains(QLatin1Char('.'))) return true;
  return hasLocalSuffix(host);
}

bool mayCarryCredential(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QString plainHttpKeyMessage(const QString& provider) {
  return QStringLiteral(
             "%1 uses a plain http address, so Tavlin won't send your key to it. Use an https address, or remove "
             "the key if the server doesn't need one.")
      .arg(provider);
}

BrainError makePlainHttpKeyError(const QString& provider) {
  BrainError error;
  error.domain = provider;
  error.code = -5;
  error.message = plainHttpKeyMessage(provider);
  error.retryable = false;
  error.errorClass = QStringLiteral("insecure_endpoint");
  error.opensSettings = true;
  return error;
}

}  // namespace brevio
