#pragma once

#include "library/window/AppAnnounceKind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace brevio {

// An announcement modal's exit: plays the closing animation, then runs the
// completion it is given.
using AnnounceExit = std::function<void(std::function<void()> completion)>;

// What one application announcement says and stores.
struct AppAnnounceTexts {
  QString title;
  QString message;
  QString primaryLabel;
  std::optional<QString> secondaryLabel;
  QString filmName;          // empty: the card has a stage of its own
  QStringList dismissKeys;   // set true when the card is closed for good
};

// What the announcements reach in the rest of the application; the
// application fills these at launch. The screen card is offered only while
// `turnOnScreenContext` (the screen-context switch) is there.
struct AppAnnounceServices {
  std::function<void()> showMirror;
  std::function<void()> turnOnScreenContext;
  std::function<void(const QUrl&)> openUrl;
  // The maker's launch-day page; set together with the launch-day range.
  QUrl launchPage;
};

// The one-shot cards of the library window: which is due, raising and
// closing it with its bookkeeping, and what its main button promises.
// Main thread only.
namespace AppAnnounce {

AppAnnounceTexts texts(AppAnnounceKind kind);
bool isProductHunt(AppAnnounceKind kind);

// Users who first launched on or after this date never knew the old name.
QDateTime renameCutoff();
// The launch day's half-open range; absent, the launch-day cards never show.
std::optional<std::pair<QDateTime, QDateTime>>& productHuntWindow();

AppAnnounceServices& services();
// The exit of the card on screen, filled while one is.
AnnounceExit& exitSlot();

// The card due now, or none (stores the first-launch date on first use).
std::optional<AppAnnounceKind> pending();
void markShown(AppAnnounceKind kind);
// On focus only a launch-day card is raised; the rest wait for an opening.
void checkOnFocus();

void choosePrimary(AppAnnounceKind kind);
void chooseSecondary(AppAnnounceKind kind);
// Closes through the card's exit when it has one, else at once.
void close(AppAnnounceKind kind, bool persist, const QString& via, std::function<void()> then);
void dismiss(AppAnnounceKind kind, bool persist, const QString& via, const std::function<void()>& then);
void followUp(AppAnnounceKind kind);

}  // namespace AppAnnounce

}  // namespace brevio
