#include "dictation/engines/DictationModelVerdict.h"

#include "platform/core/UserDefaults.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <cmath>

namespace brevio {

QJsonObject toJson(const DictationModelVerdict& verdict) {
  return QJsonObject{{QStringLiteral("hardware"), verdict.hardware},
                     {QStringLiteral("fiveSecondTake"), verdict.fiveSecondTake}};
}

std::optional<DictationModelVerdict> dictationModelVerdictFromJson(const QJsonObject& object) {
  const QJsonValue hardware = object.value(QStringLiteral("hardware"));
  const QJsonValue seconds = object.value(QStringLiteral("fiveSecondTake"));
  if (!hardware.isString() || !seconds.isDouble() || seconds.toDouble() < 0) return std::nullopt;
  return DictationModelVerdict{hardware.toString(), seconds.toDouble()};
}

QString dictationHardwareFingerprint() {
  static const QString fingerprint = [] {
    QString model;
    QString flags;
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QString key = text.section(u':', 0, 0).trimmed();
        if (model.isEmpty() && key == QLatin1String("model name")) model = text.section(u':', 1).trimmed();
        if (flags.isEmpty() && key == QLatin1String("flags")) flags = text.section(u':', 1).trimmed();
      }
    }
    const QByteArray flagHash = QCryptographicHash::hash(flags.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("%1|%2|%3").arg(model).arg(QThread::idealThreadCount()).arg(QString::fromLatin1(flagHash));
  }();
  return fingerprint;
}

QVector<float> fiveSecondProbeTake() {
  constexpr int kRate = 16000;
  QVector<float> samples(5 * kRate);
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = double(i) / kRate;
    const double pitch = 2 * M_PI * (160 + 50 * std::sin(2.5 * t)) * t;
    samples[i] = float(0.3 * std::sin(pitch) * (0.55 + 0.45 * std::sin(2 * M_PI * 4 * t)));
  }
  return samples;
}

std::optional<DictationModelVerdict> storedDictationModelVerdict() {
  const std::optional<QString> stored = UserDefaults::standard().string(QLatin1String(kDictationModelVerdictKey));
  if (!stored) return std::nullopt;
  const std::optional<DictationModelVerdict> verdict =
      dictationModelVerdictFromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
  if (!verdict || verdict->hardware != dictationHardwareFingerprint()) return std::nullopt;
  return verdict;
}

void storeDictationModelVerdict(const DictationModelVerdict& verdict) {
  UserDefaults::standard().set(QLatin1String(kDictationModelVerdictKey),
                               QString::fromUtf8(QJsonDocument(toJson(verdict)).toJson(QJsonDocument::Compact)));
}

}  // namespace brevio
