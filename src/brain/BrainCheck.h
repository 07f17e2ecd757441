#pragma once

#include "brain/BrainError.h"
#include "brain/BrainKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

struct HttpRequest;

// The outcome of one key, model or endpoint check.
struct BrainCheckResult {
  enum class Kind { Passed, Info, Failed };
  Kind kind = Kind::Passed;
  QString message;  // empty for Passed

  static BrainCheckResult passed() { return {Kind::Passed, {}}; }
  static BrainCheckResult info(QString text) { return {Kind::Info, std::move(text)}; }
  static BrainCheckResult failed(QString text) { return {Kind::Failed, std::move(text)}; }
  bool operator==(const BrainCheckResult&) const = default;
};

// What a key or endpoint field shows under itself.
struct BrainProbeState {
  enum class Kind { Ok, Info, Failed, Idle, Checking };
  Kind kind = Kind::Idle;
  QString text;

  static BrainProbeState idle() { return {Kind::Idle, {}}; }
  static BrainProbeState checking() { return {Kind::Checking, {}}; }
  bool operator==(const BrainProbeState&) const = default;
};

// Turns a check result into the field's state: a pass reads "Model found,
// ready to use." for a local model, "Reached the server. Ready to use." for a
// custom endpoint and "Key works." otherwise.
BrainProbeState probeStateFor(BrainKind kind, const BrainCheckResult& result);

// Checks a saved value once with the smallest request. `key` is the typed key;
// for `Local` the model name; for `Custom` the optional key (base address and
// model are read from the saved defaults). Never fails: every problem is a
// Failed or Info result with a sentence that says the value was kept.
QCoro::Task<BrainCheckResult> checkBrainKey(BrainKind kind, QString key);

QCoro::Task<BrainCheckResult> sendKeyCheck(HttpRequest request, QString provider);
std::optional<QString> keyRejectionMessage(int status, const QString& body, const QString& provider);
QCoro::Task<BrainCheckResult> checkLocalModel(QString model);
QCoro::Task<BrainCheckResult> checkCustomEndpoint(QString key);

QString localNetworkHint(const BrainError& failure, const QString& baseURL);
std::optional<QString> endpointHost(const QString& baseURL);
QStringList servedModelIDs(const QByteArray& body);

}  // namespace brevio
