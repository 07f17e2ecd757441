#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

namespace brevio {

// Why the capture chose its display.
enum class ScreenDisplayReason { meetingWindow, pinned, frontmostWindow, mainDisplay };
QString screenDisplayReasonName(ScreenDisplayReason reason);

// Choosing what to photograph: the facts per window and display, and the
// rules over them. Pure functions.
namespace ScreenSourceResolver {

struct Candidate {
  quint32 windowID = 0;
  std::optional<QString> appId;  // the program's desktop-entry id, else its window class
  qint64 pid = 0;
  std::optional<QString> title;
  QRectF frame;                  // root pixels
  int layer = 0;                 // 0 normal, above 0 kept above others
  bool onScreen = false;
};

struct Display {
  quint32 id = 0;
  QRectF frame;
};

struct Cover {
  QRectF rect;
  qint64 pid = 0;
  double alpha = 1;
};

enum class WindowShot { visible, covered, offScreen, pip, notFound };
QString windowShotName(WindowShot shot);

bool titleLooksLikeMeeting(const std::optional<QString>& title);

// The largest qualifying window of the meeting program, none when none qualifies.
std::optional<Candidate> meetingWindow(const QList<Candidate>& candidates, const QString& appId, qint64 excludingPid,
                                       bool requireKeyword, bool requireOnScreen);

// The display showing most of `rect`; none when it meets no display.
std::optional<Display> display(const QRectF& rect, const QList<Display>& displays);

// The windows above `windowID` in a bottom-to-top list, as covers.
QList<Cover> windowsAbove(quint32 windowID, const QList<Candidate>& stacking);

// The share (0 to 1) of a 40 x 25 sample grid of `target` that lies outside
// the display or under a cover of another program.
double coveredShare(const QRectF& target, const QList<Cover>& covers, const QSet<qint64>& ignoring,
                    const QRectF& displayFrame);

// A browser meeting's picture-in-picture window: a floating window of the
// meeting's process seen since an earlier tick.
std::optional<Candidate> pictureInPicture(const QList<Candidate>& candidates, qint64 meetingPid,
                                          const QHash<quint32, int>& firstSeen, int tick, int meetingSeenTick);

// Whether a window belongs to a program whose windows never reach a stored
// frame (password managers, messengers, notifications), by its window class
// or desktop-entry id.
bool isPrivateWindow(const QString& instance, const QString& windowClass, const std::optional<QString>& appId);
// The private programs that keep secrets (password managers, keyrings):
// nothing is ever pasted or typed into their windows.
bool keepsSecrets(const QString& instance, const QString& windowClass, const std::optional<QString>& appId);

}  // namespace ScreenSourceResolver

}  // namespace brevio
