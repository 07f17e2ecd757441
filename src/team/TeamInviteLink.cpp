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

QString& pendingTeamInviteLink() {
  static QString link;
  return link;
}

}  // namespace brevio
