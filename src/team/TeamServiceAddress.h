#pragma once

#include "team/TeamTransport.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace brevio {

// What a person typed as their team service's address: the address to use,
// or the sentence that says what to change. Empty text is neither.
struct TeamServiceAddress {
  std::optional<QUrl> url;
  std::optional<QString> problem;
};

TeamServiceAddress readTeamServiceAddress(const QString& typed);
// The host and port, as the sentences about the service name it.
QString teamServiceHost(const QUrl& url);

// Asks the service at `url` for an invite that cannot exist: a team service
// answers in its own words, anything else does not. None when it answered as
// a team service, else the sentence to show.
QCoro::Task<std::optional<QString>> checkTeamService(QUrl url, std::shared_ptr<TeamTransport> transport);

}  // namespace brevio
