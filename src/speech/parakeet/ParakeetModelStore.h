#pragma once

#include "platform/speech/ParakeetBackend.h"
#include "speech/whisper/FileDigest.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace brevio {

// Where the Parakeet model's copies live, which files make up the one
// release we accept, and how a folder is proven to hold exactly it.
// Verification hashes every file; the frequent "is it installed" check only
// compares names and sizes and trusts the verified marker beside the
// downloaded copy.
namespace ParakeetModelStore {

using Digest = FileDigest;

struct Pin {
  qint64 size = 0;
  Digest digest;
  bool operator==(const Pin&) const = default;
};

using PinTable = QHash<QString, Pin>;  // relative path ("/"-separated) to pin

// The one release accepted: the files of the model hub repository at one
// revision. The revision is also the verified marker's whole content.
struct Pins {
  QString revision;
  PinTable files;
  bool operator==(const Pins&) const = default;
};

inline constexpr char kModelName[] = "parakeet-tdt-0.6b-v3";
inline constexpr char kRepository[] = "nvidia/parakeet-tdt-0.6b-v3";
// Names a file of other pins (tests install tiny models with it).
inline constexpr char kPinsVariable[] = "BREVIO_PARAKEET_PINS";

// The publisher's checkpoint: one `.nemo` archive at a pinned revision.
Pins builtInPins();
// A pins file: the revision on the first line, then one "path size sha256"
// line a file. Absent, with `problem` saying why, when any line is
// malformed, a path would leave the model folder, or no file is named.
std::optional<Pins> parsePins(const QByteArray& text, QString* problem = nullptr);

// The pins in force: the build's, or those of the file kPinsVariable
// names, read once on first use (at launch). A pins file that cannot be
// read or parsed is logged and pins nothing, so nothing counts as installed.
PinTable pins();
QString pinnedRevision();
// Tests only: replaces the pins in force.
void setPinsForTesting(Pins pinned);

// The archive the engine loads from a model folder: the pinned file that
// ends in ".nemo" (empty when none is pinned).
QString modelFile(const QString& folder);
// The archive's pinned SHA-256 (lower-case hex), which the engine checks
// the bytes it loads against; empty when none is pinned.
QString modelFileSha256();

// Locations: the copy shipped with the application (absent when not
// shipped), the download root, the downloaded copy and its marker.
std::optional<QString> appBundleFolder();
void setAppBundleFolderForTesting(std::optional<QString> folder);
QString downloadRoot();
QString downloadedFolder();
QString markerPath();

// Regular, non-hidden files below `folder` by relative path; symbolic links
// are skipped. Absent when the folder cannot be listed.
std::optional<QHash<QString, qint64>> fileSizes(const QString& folder);
// Throws the file's open or read error as a std::runtime_error.
Digest digest(const QString& file, Digest::Kind kind);
// Throws ParakeetUnavailable on the first mismatch, or a file error. An
// archive hashed `byTheLoad` is checked for its size only: the load that
// follows hashes the very bytes it reads, which one read more would not prove.
enum class ArchiveHash { here, byTheLoad };
void verify(const QString& folder, const PinTable& table, ArchiveHash archive = ArchiveHash::here);

bool bundleRejected();
void setBundleRejected(bool rejected);

bool appBundleCopyUsable();
// The marker names the pinned release: its download was finished and
// checked, whatever became of its files since.
bool downloadFinished();
bool isInstalled();

struct Candidate {
  QString folder;
  bool fromAppBundle = false;
};
QVector<Candidate> candidates();

void removeMarker();
// Throws a std::runtime_error when the marker cannot be written.
void writeMarker();
void removeDownloadedDuplicate();

}  // namespace ParakeetModelStore

}  // namespace brevio
