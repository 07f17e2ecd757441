#pragma once

#include "screen/ScreenFrame.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace brevio {

// A session folder name or marker value this application wrote: 1 to 64
// ASCII letters, digits, "-" or "_". Every name read back is tested first.
bool isSafeSessionId(const QString& text);

// The screen frames kept per recording session under Brevio/screens, as
// other processes (the agent server) read them while the app may write.
// One store writes one session folder; its calls are safe from any thread
// and run one at a time.
class ScreenContextStore {
 public:
  // The store of `sessionId` under `root`, continuing the frames its folder
  // already holds; none when the id is not a safe session id. Creates
  // nothing on disk: the folder comes with the first frame.
  static std::shared_ptr<ScreenContextStore> open(const QString& sessionId,
                                                  const std::optional<QString>& agentSession, const QString& root);

  QString sessionId() const { return m_sessionId; }
  QString directory() const { return m_dir; }
  QList<ScreenFrame> frames() const;
  // The highest frame number the folder's ids hold (0 for none), so a
  // reopened session numbers on instead of overwriting.
  int highestFrameNumber() const;

  // Keeps a frame and its image; the error, for the log, when nothing could
  // be kept (the store was discarded, or a file could not be written).
  std::optional<QString> append(const ScreenFrame& frame, const QByteArray& image);
  // Replaces the record with the same id; unknown ids and errors change nothing.
  void update(const ScreenFrame& frame);
  // Records the agent session this meeting belongs to (once frames exist;
  // before, the first frame writes it). An unsafe id clears it.
  void setAgentSession(const std::optional<QString>& agentSession);
  // Closes the store for good and removes its folder.
  void discard();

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

 private:
  ScreenContextStore(QString sessionId, QString dir, std::optional<QString> agentSession, QList<ScreenFrame> frames);
  bool writeIndex() const;

  const QString m_sessionId;
  const QString m_dir;
  mutable std::mutex m_mutex;
  std::optional<QString> m_agentSession;
  QList<ScreenFrame> m_frames;
  bool m_closed = false;
};

// The frame number in an id such as "f0003-001234" (3); none for other ids.
std::optional<int> screenFrameNumber(const QString& id);

// Writes the root's ".live" marker naming the session whose run just
// started; none (or an unsafe id) removes it.
void setLiveScreenSession(const std::optional<QString>& sessionId, const QString& root);

// Removes the frames kept for a recording file (named by its file name
// without the extension). Takes the folder lock so no reader is cut short.
void removeScreens(const QString& recordingFile, const QString& root);

// The launch's orphan sweep: removes session folders older than a day that
// no note mentions, that are not the live session and that no unfinished
// recovery's pictures begin with.
void sweepScreenFolders(const QStringList& noteTexts, const QSet<QString>& recoveryImages, const QString& root,
                        const QDateTime& now);

// The retention pass: a session whose newest frame is older than `keepDays`
// is replaced by a stub holding only "expired" (the days). 0 or less keeps
// everything. Returns how many sessions it expired. The caller holds the
// folder lock.
int expireScreenFolders(int keepDays, const QSet<QString>& recoveryImages, const QString& root, const QDateTime& now);

// An advisory lock on the screens root's ".lock": shared while a session is
// read, exclusive while sessions are removed, so nothing is removed mid-read.
// Released when it goes out of scope.
class ScreenFolderLock {
 public:
  enum class Kind { shared, exclusive };
  ScreenFolderLock(const QString& root, Kind kind);
  ~ScreenFolderLock();
  ScreenFolderLock(const ScreenFolderLock&) = delete;
  ScreenFolderLock& operator=(const ScreenFolderLock&) = delete;

  bool isHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// The readers' lock: shared.
class ScreenFolderReadLock : public ScreenFolderLock {
 public:
  explicit ScreenFolderReadLock(const QString& root) : ScreenFolderLock(root, Kind::shared) {}
};

}  // namespace brevio
