#pragma once

#include "platform/speech/ParakeetBackend.h"
#include "speech/whisper/FileDigest.h"

#include <QHash>
#include <QStringList>
#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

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

// The publisher's checkpoint at the pinned revision in each layout the
// repository may publish it in: its toolkit's one `.nemo` archive, or the
// library layout (config, processor config, tokenizer and safetensors
// weights), which the engine loads as directly. Sizes and digests are those
// of the hub's listing at that revision: the weights' SHA-256 (their LFS
// object), the small files' git blob ids.
Pins builtInPins();
Pins builtInLibraryPins();
// A pins file: the revision on the first line, then one "path size sha256"
// line a file. Absent, with `problem` saying why, when any line is
// malformed, a path would leave the model folder, or no file is named.
std::optional<Pins> parsePins(const QByteArray& text, QString* problem = nullptr);

// The layouts in force, in the order an install prefers them: the build's
// two, or the one of the file kPinsVariable names, read once on first use
// (at launch). A pins file that cannot be read or parsed is logged and pins
// nothing, so nothing counts as installed.
QVector<PinTable> layouts();
// The first layout in force.
PinTable pins();
// The layout in force whose files `folder` holds, by name and size; empty
// when it holds none exactly.
PinTable pinsOf(const QString& folder);
// The layout in force that shares the most file names with `folder` (the
// first on a tie): what a damaged copy was, for saying what is wrong with it.
PinTable closestLayout(const QString& folder);
QString pinnedRevision();
// Tests only: replaces the pins in force with one layout, or with several.
void setPinsForTesting(Pins pinned);
void setLayoutsForTesting(QVector<Pins> layouts);

// The weights file of a layout: its file that ends in ".nemo", else its
// "model.safetensors"; empty when it pins neither.
QString weightsFile(const PinTable& table);
// The archive the engine loads from a model folder: the pinned file that
// ends in ".nemo" (empty when none is pinned).
QString modelFile(const QString& folder);
// The pinned SHA-256 (lower-case hex) of the weights file of the layout the
// folder holds, which the engine checks the bytes it loads against; empty
// when none is pinned.
QString weightsSha256(const QString& folder);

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
// verify() on a pool thread, its failure rethrown to the awaiting caller as
// it was thrown: hashing gigabytes holds a thread for many seconds.
QCoro::Task<void> verifyAside(QString folder, PinTable table, ArchiveHash archive = ArchiveHash::here);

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
