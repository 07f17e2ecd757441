#include "team/TeamInviteLink.h"

#include <QStringList>

namespace brevio {

std::optional<TeamInvite> parseTeamInviteLink(const QUrl& url) {
  if (!url.isValid() || url.scheme().compare(QStringLiteral("tavlin"), Qt::CaseInsensitive) != 0) return std::nullopt;
  if (url.host().compare(QStringLiteral("team"), Qt::CaseInsensitive) != 0) return std::nullopt;
  if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || url.hasQuery() ||
      url.hasFragment())
    return std::nullopt;
  const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() != 2 || parts.first() != QStringLiteral("join") || parts.last().isEmpty()) return std::nullopt;
  return TeamInvite{parts.last()};
}

std::optional<ParsedInvite> parseInviteCode(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char('.'));
  if (pieces.size() > 2) return std::nullopt;
  for (const QString& piece : pieces) {
    if (piece.size() < 16 || piece.size() > 128) return std::nullopt;
    for (const QChar character : piece) {
      const char16_t unit = character.unicode();
      const bool base64url = (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') ||
                             (unit >= '0' && unit <= '9') || unit == '-' || unit == '_';
      if (!base64url) return std::nullopt;
    }
  }
  ParsedInvite invite{pieces.first(), std::nullopt};
  if (pieces.size() == 2) invite.secret = pieces.last();
  return invite;
}

std::optional<ParsedInvite> parseInviteLink(const QUrl& url) {
  const auto link = parseTeamInviteLink(url);
  if (!link) return std::nullopt;
  return parseInviteCode(link->code);
}

std::optional<ParsedInvite> parseInviteInput(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.contains(QStringLiteral("://"))) {
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return parseInviteLink(url);
  }
  return parseInviteCode(trimmed);
}

QString inviteCodeText(const QString& token, const QString& secret) { return token + QLatin1Char('.') + secret; }

QString inviteLinkText(const QString& token, const QString& secret) {
  return QStringLiteral("tavlin://team/join/") + inviteCodeText(token, secret);
}

QString& pendingTeamInviteLink() {
  static QString link;
  return link;
}

}  // namespace brevio
