#pragma once

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"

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

// The floating pill of a running recording: wider than the idle capsule,
// narrower than the card.
bool isRecordingPill(QRect geometry);
// The open card.
bool isCard(QRect geometry);

}  // namespace brevio::e2e
