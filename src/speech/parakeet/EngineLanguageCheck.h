#pragma once

#include <QString>
#include <QStringList>

namespace brevio {

class UserDefaults;

// Whether the languages the user reads or dictates in stay inside the 25
// languages Parakeet transcribes.
struct EngineLanguageCheck {
  bool outside = false;
  QString language;        // the first code found outside the set
  bool fromSystem = false;  // found in the system's preferred languages

  static const QStringList& parakeetLanguages();
  // The system's preferred languages first, then the dictation locales.
  static EngineLanguageCheck outsideParakeet(const UserDefaults& defaults);
  // The same over given lists (tests).
  static EngineLanguageCheck outsideParakeet(const QStringList& systemLanguages, const QStringList& dictationLocales);
};

}  // namespace brevio
