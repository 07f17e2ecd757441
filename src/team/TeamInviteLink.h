#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace brevio {

inline constexpr char kTeamInviteLinkOpenedNotification[] = "teamInviteLinkOpened";

struct TeamInvite {
  QString code;
};

// "tavlin://team/join/<code>" (scheme and host in any case), with no user,
// password, port, query or fragment; anything else is not an invite.
std::optional<TeamInvite> parseTeamInviteLink(const QUrl& url);

// The last invite link opened, for the team settings to pick up.
QString& pendingTeamInviteLink();

}  // namespace brevio
