#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace brevio {

inline constexpr char kDictationModelVerdictKey[] = "dictationModelVerdict";
// Key-up to text a person waits for after a short take.
inline constexpr double kDictationKeyUpBudgetSeconds = 0.6;

// Whether the large model answers a 5 s take fast enough on this machine,
// as measured once at a warm-up; kept until the hardware changes.
struct DictationModelVerdict {
  QString hardware;        // the processor's fingerprint when it was measured
  double fiveSecondTake = 0;  // seconds from key-up to text

  bool largeFits() const { return fiveSecondTake <= kDictationKeyUpBudgetSeconds; }
  bool operator==(const DictationModelVerdict&) const = default;
};

QJsonObject toJson(const DictationModelVerdict& verdict);
std::optional<DictationModelVerdict> dictationModelVerdictFromJson(const QJsonObject& object);

// The processor's model name, its logical cores and its instruction-set
// flags: what the decode speed rests on.
QString dictationHardwareFingerprint();
// The stored verdict when it was measured on this hardware.
std::optional<DictationModelVerdict> storedDictationModelVerdict();
void storeDictationModelVerdict(const DictationModelVerdict& verdict);
// Five seconds of voiced sound at 16 kHz (a gliding tone that rises and
// falls like syllables): what the measure decodes.
QVector<float> fiveSecondProbeTake();

}  // namespace brevio
