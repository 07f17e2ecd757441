#include "team/TeamServiceAddress.h"

#include "brain/NetworkHosts.h"
#include "team/TeamSyncAPI.h"
#include "team/TeamSyncError.h"

namespace brevio {

namespace {

const char kExample[] = "https://team.example.com";

// Well-formed, so the request goes out, and never minted by a service.
const char kProbeToken[] = "tavlin-address-check-0000";

QString notATeamService(const QString& host) {
  return QStringLiteral("%1 answers, but not as a team service. Check the address with whoever runs your team's "
                        "service.")
      .arg(host);
}

QString notAnAddress() {
  return QStringLiteral("That isn't a web address. It should look like %1.").arg(QLatin1String(kExample));
}

}  // namespace

QString teamServiceHost(const QUrl& url) {
  return url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

TeamServiceAddress readTeamServiceAddress(const QString& typed) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return {};
  const auto problem = [](const QString& sentence) { return TeamServiceAddress{std::nullopt, sentence}; };
  if (!text.contains(QStringLiteral("://")))
    return problem(QStringLiteral("Start the address with https://, for example %1.").arg(QLatin1String(kExample)));
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid()) return problem(notAnAddress());
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
    return problem(QStringLiteral("A team service address starts with https://."));
  if (url.host().isEmpty()) return problem(QStringLiteral("Add the service's host name after %1://.").arg(scheme));
  if (scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
    return problem(QStringLiteral("Use https:// for a service on another computer: plain http:// would send your "
                                  "team's sign-in over the network unprotected."));
  // The service's calls name their own paths: anything after the host
  // would be dropped without a word.
  if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment() ||
      !url.userInfo().isEmpty())
    return problem(QStringLiteral("Give only the service's host (and port, if it has one), like %1.")
                       .arg(QLatin1String(kExample)));
  if (!TeamSyncAPI::isUsableBaseURL(url)) return problem(notAnAddress());
  return {url, std::nullopt};
}

QCoro::Task<std::optional<QString>> checkTeamService(QUrl url, std::shared_ptr<TeamTransport> transport) {
  const QString host = teamServiceHost(url);
  TeamSyncAPI api(url, std::move(transport));
  try {
    co_await api.invitePreview(QString::fromLatin1(kProbeToken));
  } catch (const TeamSyncError& error) {
    using Kind = TeamSyncError::Kind;
    switch (error.kind()) {
      case Kind::Transport:
        co_return QStringLiteral("Tavlin can't reach a team service at %1. Check the address and your connection, "
                                 "or ask whoever runs the service whether it is up.")
            .arg(host);
      case Kind::MalformedResponse:
      case Kind::AnswerTooLong: co_return notATeamService(host);
      case Kind::Server:
        // An error without the service's own words is some other server.
        if (error.code() == QLatin1String("unknown")) co_return notATeamService(host);
        co_return QStringLiteral("The team service at %1 has a problem right now. Try again later, or tell whoever "
                                 "runs it.")
            .arg(host);
      default:
        // Refusing the made-up invite in its own words: it is a team service.
        co_return std::nullopt;
    }
  }
  co_return std::nullopt;
}

}  // namespace brevio
