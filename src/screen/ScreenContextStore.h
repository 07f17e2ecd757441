#pragma once

#include "screen/ScreenFrame.h"

#include <QString>

#include <optional>

namespace brevio {

// A session folder name or marker value this application wrote: 1 to 64
// ASCII letters, digits, "-" or "_". Every name read back is tested first.
bool isSafeSessionId(const QString& text);

// The screen frames kept per recording session under Brevio/screens, as
// other processes (the agent server) read them while the app may write.
class ScreenContextStore {
 public:
  // Brevio/screens in the data folder; creates nothing.
  static QString rootFolder();
  // The session named by the root's ".live" marker.
  static std::optional<QString> liveSessionId(const QString& root);
  // The session folder whose ".agent-session" marker names `agentSession`.
  // `listingFailed` is set when the root cannot be listed.
  static std::optional<QString> sessionId(const QString& agentSession, const QString& root,
                                          bool* listingFailed = nullptr);
  // Days after which the retention sweep removed the session's frames.
  static std::optional<qint64> expiryMarker(const QString& sessionFolder);
};

// A shared advisory lock on the screens root's ".lock" while a session is
// read, so the retention sweep (which locks it exclusively) never removes a
// session mid-read. Released when it goes out of scope.
class ScreenFolderReadLock {
 public:
  explicit ScreenFolderReadLock(const QString& root);
  ~ScreenFolderReadLock();
  ScreenFolderReadLock(const ScreenFolderReadLock&) = delete;
  ScreenFolderReadLock& operator=(const ScreenFolderReadLock&) = delete;

  bool isHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace brevio
