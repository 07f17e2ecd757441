#pragma once

#include "e2e/ChildProcess.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace brevio::e2e {

class World;

// The steps a new user takes through onboarding, shared by the tests that
// start from an empty home.

// A world as a fresh installation sees it: nothing stored but the address
// of the world's own model hub.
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
::testing::AssertionResult passTheMeetingAndItsNote(World& world);
void walkFromTheMeetingToDictation(World& world);

// From the first screen to the dictation beat, as a new user goes: every
// right allowed, the example meeting and its note passed.
::testing::AssertionResult walkToTheDictationBeat(World& world);

// On into the library as a person in a hurry goes: the voice not tried,
// "Done" once the speech model is ready, onboarding stored as done.
::testing::AssertionResult walkIntoTheLibrary(World& world);
// The dictation beat's "Done", enabled once the speech model is ready;
// onboarding stored as done.
::testing::AssertionResult pressDoneOnceTheModelIsReady(World& world);

}  // namespace brevio::e2e
