#pragma once

#include "platform/core/Cancellation.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace brevio {

// The audio side of importing a dropped audio or video file as a meeting:
// which files are accepted, the checks that refuse unsuitable ones with a
// message the user can act on, the recording's date and identifiers, and the
// decoding into a 16 kHz mono `mix.caf` in an import's staging folder.
//
// Files are read from the local disk only: no network or other protocol, no
// playlists or references to other files, only plain audio and video
// containers. A damaged file ends in an error, never in a crash.
namespace AudioImport {

enum class Failure { unsupported, noAudio, copyProtected, tooShort, tooLong, unreadable };

// The sentence shown to the user.
QString message(Failure failure);

class Error : public std::exception {
 public:
  explicit Error(Failure failure);
  Failure failure() const { return m_failure; }
  QString message() const { return AudioImport::message(m_failure); }
  const char* what() const noexcept override { return m_what.constData(); }

 private:
  Failure m_failure;
  QByteArray m_what;
};

// Thrown when the surrounding task cancelled the decoding.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "The import was cancelled."; }
};

inline constexpr double kMinimumSeconds = 1;
inline constexpr double kMaximumSeconds = 14'400;
inline constexpr int64_t kMinimumFrames = 16'000;
// Larger files are refused before anything parses them; a four-hour video
// stays well below.
inline constexpr int64_t kMaximumFileBytes = int64_t(32) << 30;

// A file opened for import: its path, and whether it is read as a Core Audio
// Format file whatever its extension says.
struct Asset {
  QString path;
  bool forceCaf = false;
};

struct Inspection {
  Asset asset;
  int audioStream = -1;
  double duration = 0;
  QDateTime recordingDate;
};

// True when the extension (in any case) names an audio or video type, or the
// file is a Core Audio file whatever its name.
bool isSupported(const QString& file);
// Whether the file is a regular file that starts as a Core Audio file does.
bool startsAsCoreAudioFile(const QString& file);
Asset makeAsset(const QString& file);
// Checks the file and finds its first audio track; throws Error.
Inspection inspect(const QString& file);
// The creation date in the file's metadata, else its birth or modification
// time, else now.
QDateTime recordingDate(const QString& file, const Asset& asset);
// "2025-03-04-093015-import-3f2a9c1b": the local date and a random tail.
QString importIdentifier(const QDateTime& date);
// SHA-256 of the first MiB and the size: "<24 hex digits>-<bytes>". None when
// the file cannot be read or is empty.
std::optional<QString> fingerprint(const QString& file);

// Decodes the inspected track into `<folder>/mix.caf` (16-bit, 16 kHz, mono,
// owner-only). Progress goes to `progress` at most once per whole percent, on
// the decoding thread. Returns the frames written; throws Error or Cancelled.
// A failed decoding leaves its partial `mix.caf` for the caller to clear.
int64_t decode(const Inspection& inspection, const QString& folder, const std::function<void(double)>& progress = {},
               const CancellationToken& cancellation = {});

// The root mean square of `window` samples (16 kHz mono) at each of `count`
// evenly spread places of the file's first audio track, and the track's
// length. None when the file cannot be opened or has no audio or no length.
// Reads only around those places, so it stays quick for long files.
struct Loudness {
  QVector<double> rms;
  double seconds = 0;
};
std::optional<Loudness> windowLoudness(const QString& file, int count, int window);

}  // namespace AudioImport

}  // namespace brevio
