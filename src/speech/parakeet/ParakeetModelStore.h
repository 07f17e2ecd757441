#pragma once

#include "platform/speech/ParakeetBackend.h"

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

struct Digest {
  enum class Kind { sha256, gitBlobSHA1 };
  Kind kind = Kind::sha256;
  QString hex;  // lower-case
  bool operator==(const Digest&) const = default;
};

struct Pin {
  qint64 size = 0;
  Digest digest;
  bool operator==(const Pin&) const = default;
};

using PinTable = QHash<QString, Pin>;  // relative path ("/"-separated) to pin

inline constexpr char kPinnedRevision[] = "7dd20fe6b1797d35f5e3307e8b1732d9a178edfe";
inline constexpr char kModelName[] = "parakeet-tdt-0.6b-v3";
inline constexpr char kRepository[] = "FluidInference/parakeet-tdt-0.6b-v3-coreml";

// The 22 files of the pinned release with the kind of digest each carries.
QVector<std::pair<QString, Digest::Kind>> pinnedFiles();

// The pins the store checks against. The release's sizes and digests are
// installed by whoever ships the model (a platform with a runtime; tests);
// without them no folder verifies and nothing counts as installed.
PinTable pins();
void setPins(PinTable table);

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
// Throws ParakeetUnavailable on the first mismatch, or a file error.
void verify(const QString& folder, const PinTable& table);

bool bundleRejected();
void setBundleRejected(bool rejected);

bool appBundleCopyUsable();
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
