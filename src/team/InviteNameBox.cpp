#include "team/InviteNameBox.h"

#include "platform/core/Crypto.h"
#include "team/TeamBase64.h"
#include "team/TeamKeys.h"

#include <QStringDecoder>

namespace brevio {

namespace {

constexpr qsizetype kMaxBoxText = 512;

QByteArray nameBoxKey(const QByteArray& inviteSecret) {
  return crypto::hkdfSha256(inviteSecret, {}, QByteArray(TeamLabels::kInviteNameInfo), crypto::kKeyBytes);
}

}  // namespace

std::optional<QString> sealInviteName(const QString& teamName, const QByteArray& inviteSecret) {
  try {
    const QByteArray box = crypto::seal(crypto::Aead::Aes256Gcm, nameBoxKey(inviteSecret), teamName.toUtf8(), {});
    const QString text = toBase64Text(box);
    if (text.size() > kMaxBoxText) return std::nullopt;
    return text;
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
}

std::optional<QString> openInviteName(const QString& box, const QByteArray& inviteSecret) {
  const auto bytes = fromBase64Text(box);
  if (!bytes) return std::nullopt;
  const crypto::Opened opened = crypto::open(crypto::Aead::Aes256Gcm, nameBoxKey(inviteSecret), *bytes, {});
  if (!opened.plaintext) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString name = QString(decoder.decode(*opened.plaintext)).trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace brevio
