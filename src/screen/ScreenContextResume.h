#pragma once

#include <QDateTime>

#include <optional>

namespace brevio {

// Markers the screen-context settings leave before the relaunch that a new
// screen-recording grant needs, so the next launch can bring the user back.
inline constexpr char kScreenContextResumeSettingsAtKey[] = "screenContextResumeSettingsAt";
inline constexpr char kScreenContextResumeSettingsOffsetKey[] = "screenContextResumeSettingsOffset";
inline constexpr char kScreenContextResumeLibraryAtKey[] = "screenContextResumeLibraryAt";

// A marker counts for this long; an older one belongs to some earlier launch.
inline constexpr qint64 kScreenContextResumeFreshMs = 600'000;

// The settings page's scroll offset when its marker is fresh. Both keys are
// removed in every case.
std::optional<double> takeResumeSettingsOffset(const QDateTime& now);
// Whether the library marker is fresh. The key is removed in every case.
bool takeResumeLibrary(const QDateTime& now);

}  // namespace brevio
