#pragma once

#include "e2e/ChildProcess.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

namespace brevio::e2e {

class World;

// The steps a new user takes through onboarding, shared by the tests that
// start from an empty home.

// A world as a fresh installation sees it: nothing stored at all.
void forgetEveryDefault(World& world);
// The desktop's accessibility bus, which a desktop session runs for every
// program; the world's bus activates nothing by itself. Null when it did
// not start.
std::unique_ptr<ChildProcess> startAccessibilityBus(World& world);

bool waitForText(World& world, const QString& text, int timeoutMs);
bool clickText(World& world, const QString& text);
// The beat's "Continue" capsule (dark letters on a light capsule, which text
// recognition misses) sits 88 points below the middle of its heading.
bool clickContinueBelow(World& world, const QString& heading, int below = 88);
// Presses each row's "Allow", top to bottom, until none is left; the
// system-audio test takes a few seconds to listen.
bool allowEveryRight(World& world);
// From the example meeting through its note to the dictation beat.
void walkFromTheMeetingToDictation(World& world);

}  // namespace brevio::e2e
