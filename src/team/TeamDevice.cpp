#include "team/TeamDevice.h"

#include "team/FingerprintWords.h"
#include "team/TeamBase64.h"
#include "team/TeamKeys.h"

namespace brevio {

TeamDevice makeTeamDevice(const DeviceRecord& record, const QString& selfDeviceId) {
  const auto bytes = fromBase64Text(record.pubKey);
  if (!bytes) throw TeamCryptoError(TeamCryptoError::Kind::InvalidBase64);
  const QByteArray key = validatedPublicKey(*bytes);
  TeamDevice row;
  row.deviceId = record.deviceId;
  row.name = record.deviceName;
  row.memberOf = record.memberOf;
  row.pending = record.pending;
  row.isSelf = record.deviceId == selfDeviceId;
  row.fingerprint = fingerprintWords(key);
  row.pubKey = record.pubKey;
  row.enrollProof = record.enrollProof;
  row.historyUnlocked = record.historyUnlocked.value_or(false);
  row.memberName = record.memberName;
  row.isAdmin = record.isAdmin.value_or(false);
  return row;
}

}  // namespace brevio
