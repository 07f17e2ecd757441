#pragma once

#include "onboarding/announce/AppAnnounce.h"

#include <functional>

class QWidget;

namespace brevio {

class DictationHUDState;

// The one-time invitation to try dictation, over the library window. It
// takes precedence over every application announcement.

// Due after the first day, unless dictation was set up, the card was put
// away once, onboarding is open or a meeting records.
bool dictationAnnounceShouldShow();
// "Set up dictation": closes the card and opens the set-up.
void dictationAnnounceSetUp();
// "Later" (and Escape): closes the card for good.
void dictationAnnounceDismiss();

// The set-up was opened from the card and has neither finished nor been
// put back; the set-up reads and clears it.
bool& dictationSetUpFromAnnounce();
AnnounceExit& dictationAnnounceExit();
bool& dictationAnnounceCelebrated();
// The pill the large card shows: listening, frozen on a still level.
DictationHUDState& dictationAnnouncePreviewState();

// How the set-up opens; the application fills it. Empty: the dictation
// settings stand in for the set-up.
std::function<void()>& dictationSetUpOpener();
// The set-up has closed. Opened from the card, a finished or put-away set-up
// retires the card; one left unfinished brings the card back.
void dictationSetUpClosed(bool leftUnfinished);

// The modal the library's layer shows while its flag is set.
QWidget* makeDictationAnnounceModal(bool large, QWidget* parent);

}  // namespace brevio
