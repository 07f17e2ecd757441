#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace brevio::bench {

// espeak-ng's breathy voices (the "+f2" variant of the meetings' sentences
// among them) draw their breath noise from the C library's random numbers.
// Run where XDG_RUNTIME_DIR is unset (a shell without a desktop session),
// the sound server's client library that espeak-ng loads makes a runtime
// folder of a random name under /tmp and seeds those numbers as it does: a
// benchmark's first synthesised sentence then differs from run to run, and
// with it what a model reads. A private runtime folder keeps every run's
// recordings the same, as the tests' own folders do.
inline void keepSynthesisedVoicesRepeatable() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/brevio-bench-run-XXXXXX"));
  if (!runtime.isValid()) return;
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

}  // namespace brevio::bench
