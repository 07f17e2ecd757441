#pragma once

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace brevio::e2e {

class World;

// The meeting panel: the application's window near the top middle of the
// screen (the tray item sits at the top right).
std::optional<ScreenWindow> panelWindow(World& world, qint64 pid);

// Waits until the panel shows with a geometry `accepts` takes.
std::optional<ScreenWindow> waitForPanel(World& world, qint64 pid, const std::function<bool(QRect)>& accepts,
                                         int timeoutMs);

// The window's input shape, as the X server holds it (window coordinates):
// the parts of it that take clicks.
QList<QRect> inputShape(World& world, const QString& id);
// The window's bounding shape (window coordinates): the parts of it that are
// drawn. Without a compositor it clips the input shape.
QList<QRect> boundingShape(World& world, const QString& id);
QRect boundsOf(const QList<QRect>& rects);

// Where the recording pill takes a click, on the screen: the middle of its
// capsule once the capsule has come to rest whole inside its window (it
// slides in from above, later on a busy machine).
std::optional<QPoint> restingPillPoint(World& world, qint64 pid, int timeoutMs);

// Opens the card of the running recording from its pill, as a user does;
// the card's place, or none when the pill or the card did not show.
std::optional<QRect> openRecordingCard(World& world, qint64 pid);

// The floating pill of a running recording: wider than the idle capsule,
// narrower than the card.
bool isRecordingPill(QRect geometry);
// The open card.
bool isCard(QRect geometry);

// Waits until `shows` holds of the card, looked at where the card is at each
// look: on a busy machine it may still be growing into place. `area` starts
// as the card's last known place and ends as its place at the last look.
bool waitUntilOnCard(World& world, qint64 pid, QRect& area, int timeoutMs,
                     const std::function<bool(const QRect&)>& shows);
// The same, until `text` shows on the card.
bool waitForTextOnCard(World& world, qint64 pid, const QString& text, QRect& area, int timeoutMs);

}  // namespace brevio::e2e
