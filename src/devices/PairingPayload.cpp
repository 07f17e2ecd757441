#include "devices/PairingPayload.h"

#include "platform/core/JsonMembers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace brevio {

PersonalSpaceError::PersonalSpaceError(Kind kind, qint64 version)
    : std::runtime_error(kind == Kind::enrolledInSharedTeam ? "this computer is in a shared team"
                                                             : "the pairing payload cannot be read"),
      m_kind(kind),
      m_version(version) {}

QByteArray PairingPayload::toJson() const {
  // Written by hand so the members keep their order (QJsonObject sorts them).
  const auto quoted = [](const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
  };
  QByteArray json = "{\"v\":" + QByteArray::number(v) + ",\"url\":" + quoted(url) + ",\"space\":" + quoted(space) +
                    ",\"invite\":" + quoted(invite);
  if (secret) json += ",\"secret\":" + quoted(*secret);
  return json + '}';
}

QString PairingPayload::text() const {
  return QString::fromLatin1(toJson().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

PairingPayload PairingPayload::fromText(const QString& text) {
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                           QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw PersonalSpaceError(PersonalSpaceError::Kind::malformedPayload);
  JsonMembers members(QJsonDocument::fromJson(*decoded).object());
  PairingPayload payload;
  payload.v = members.integer("v");
  payload.url = members.text("url");
  payload.space = members.text("space");
  payload.invite = members.text("invite");
  payload.secret = members.optionalText("secret");
  if (!members.ok()) throw PersonalSpaceError(PersonalSpaceError::Kind::malformedPayload);
  if (payload.v != 1) throw PersonalSpaceError(PersonalSpaceError::Kind::unsupportedPayloadVersion, payload.v);
  return payload;
}

}  // namespace brevio
