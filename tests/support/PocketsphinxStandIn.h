#pragma once

#include "platform/core/UserDefaults.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace brevio::test {

// Lays the system's pocketsphinx model out as the variant's stand-in copy
// (links to its files, as the copy would hold them).
inline bool installStandIn(const QString& variant, const QString& system = pocketsphinxModelFolder()) {
  const QDir folder(whisperModelFolder(variant));
  if (!QDir().mkpath(folder.path())) return false;
  for (const char* name : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"}) {
    if (!QFile::link(QDir(system).filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)))) return false;
  }
  return holdsPocketsphinxModel(folder.path());
}

// A pocketsphinx model laid out as the system's (placeholder files) and
// named in the defaults as the one to use: the stand-in's source.
inline QString useFakeSystemPocketsphinx() {
  const QString system = makeTempFolder(QStringLiteral("pocketsphinx"));
  QDir().mkpath(QDir(system).filePath(QStringLiteral("en-us")));
  const auto write = [&system](const char* name, const QByteArray& data) {
    QFile file(QDir(system).filePath(QLatin1String(name)));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
  };
  write("en-us/mdef", "acoustic");
  write("en-us.lm.bin", "language");
  write("cmudict-en-us.dict", "hello HH AH L OW\n");
  UserDefaults::standard().set(QStringLiteral("pocketsphinxModelFolder"), system);
  return system;
}

}  // namespace brevio::test
