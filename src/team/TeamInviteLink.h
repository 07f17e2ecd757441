#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace brevio {

inline constexpr char kTeamInviteLinkOpenedNotification[] = "teamInviteLinkOpened";

struct TeamInvite {
  QString code;
};

// An invite as text: the service's token and, when the code carries one,
// the secret that never reaches the service.
struct ParsedInvite {
  QString token;
  std::optional<QString> secret;
  bool operator==(const ParsedInvite&) const = default;
};

// "tavlin://team/join/<code>" (scheme and host in any case), with no user,
// password, port, query or fragment; anything else is not an invite.
std::optional<TeamInvite> parseTeamInviteLink(const QUrl& url);

// The code: a token, or a token, a full stop and the secret; each piece 16
// to 128 base64url characters.
std::optional<ParsedInvite> parseInviteCode(const QString& text);
std::optional<ParsedInvite> parseInviteLink(const QUrl& url);
// Whatever a person pasted: a link when it holds "://", a code otherwise.
std::optional<ParsedInvite> parseInviteInput(const QString& text);
QString inviteCodeText(const QString& token, const QString& secret);
// "tavlin://team/join/" + the code, without percent-encoding.
QString inviteLinkText(const QString& token, const QString& secret);

// The last invite link opened, for the team settings to pick up.
QString& pendingTeamInviteLink();

}  // namespace brevio
