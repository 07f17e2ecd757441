// Feeds arbitrary bytes to the import decoder as if the user had dropped
// them: every input must end in a clean result or an import error.
//
// Built only with -DBREVIO_FUZZ=ON and clang; run it through scripts/fuzz-import.

#include "recording/AudioImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>

namespace {

// The first byte picks the name the file is dropped under, so each input
// reaches the demuxer its extension (or its content) selects.
const char* const kExtensions[] = {"wav", "mp3", "m4a", "mp4", "mov", "caf", "flac", "aiff", "ogg", "mkv"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static QTemporaryDir folder;
  const QString extension = QString::fromLatin1(kExtensions[data[0] % std::size(kExtensions)]);
  const QString file = folder.path() + QStringLiteral("/input.") + extension;
  const QString staging = folder.path() + QStringLiteral("/staging");
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    out.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
  }
  QDir(staging).removeRecursively();
  QDir().mkpath(staging);
  try {
    const brevio::AudioImport::Inspection inspection = brevio::AudioImport::inspect(file);
    brevio::AudioImport::decode(inspection, staging);
  } catch (const brevio::AudioImport::Error&) {
  }
  brevio::AudioImport::fingerprint(file);
  return 0;
}
