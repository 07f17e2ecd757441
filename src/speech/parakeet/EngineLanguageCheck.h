#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

class RootedFolder;
class UserDefaults;

// Whether the languages the user reads or dictates in stay inside the 25
// languages Parakeet transcribes.
struct EngineLanguageCheck {
  bool outside = false;
  QString language;        // the first code found outside the set
  bool fromSystem = false;  // found in the system's preferred languages
  bool fromHistory = false;  // read from the user's recent meeting transcripts

  static const QStringList& parakeetLanguages();
  // The system's preferred languages first, then the dictation locales.
  static EngineLanguageCheck outsideParakeet(const UserDefaults& defaults);
  // The same, then, when neither names a language outside the set, the
  // transcripts of the five newest notes below the notes folder `vault`'s
  // "meetings": two of them in one language outside the set decide.
  static EngineLanguageCheck withMeetingHistory(const UserDefaults& defaults, const QString& vault);
  // The same over given lists (tests); `history` is asked only when the lists decide nothing.
  static EngineLanguageCheck outsideParakeet(const QStringList& systemLanguages, const QStringList& dictationLocales,
                                             const std::function<QStringList()>& history = {});

  // "pt-BR", "pt_BR" and "pt" all give "pt"; empty, "und" and the C locale give none.
  static std::optional<QString> languageCode(const QString& identifier);
  // The language most of up to five 1000-character samples of the text are
  // written in; none under 200 characters or without a majority.
  static std::optional<QString> textLanguage(const QString& text);
  // The transcript texts of the `limit` newest notes below `folder` of the
  // room (by name, newest folders first), read until `budgetSeconds` are
  // spent: links are never followed, only files are read, each within a bound.
  static QStringList recentMeetingTexts(const RootedFolder& vault, const QString& folder, int limit,
                                        double budgetSeconds);
  // Their paths beneath the room.
  static void collectNotes(const RootedFolder& vault, const QString& folder, QStringList& files, int limit,
                           const QDeadlineTimer& deadline);
};

}  // namespace brevio
