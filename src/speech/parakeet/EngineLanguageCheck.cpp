#include "speech/parakeet/EngineLanguageCheck.h"

#include "platform/core/RootedFolder.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/DominantLanguage.h"
#include "vault/VaultStore.h"

#include <QHash>

#include <QLocale>
#include <QRegularExpression>

namespace brevio {

namespace {

constexpr int kHistoryNotes = 5;
constexpr double kHistoryBudgetSeconds = 3.0;
constexpr qsizetype kMostTranscriptCharacters = 200'000;
constexpr qsizetype kSampleCharacters = 1000;
// A transcript of kMostTranscriptCharacters fits in this many bytes with
// room for its time codes, names and the note above it.
constexpr qint64 kMostNoteBytesRead = 4 * 1024 * 1024;

QStringList dictationLocales(const UserDefaults& defaults) {
  QStringList locales;
  for (const char* key : {"dictationLocale", "dictationFallbackLocale"}) {
    if (const auto locale = defaults.string(QLatin1String(key))) locales << *locale;
  }
  return locales;
}

}  // namespace

std::optional<QString> EngineLanguageCheck::languageCode(const QString& identifier) {
  const QString code = identifier.trimmed().section(QRegularExpression(QStringLiteral("[-_ ]")), 0, 0).toLower();
  // The C locale of a bare environment names no language.
  if (code.isEmpty() || code == QLatin1String("und") || code == QLatin1String("c") || code == QLatin1String("posix"))
    return std::nullopt;
  return code;
}

std::optional<QString> EngineLanguageCheck::textLanguage(const QString& text) {
  const qsizetype c = text.size();
  if (c < 200) return std::nullopt;
  qsizetype n = 1;
  qsizetype step = 0;
  if (c >= 5000) {
    n = 5;
    step = (c - kSampleCharacters) / 4;
  } else if (c >= 2000) {
    n = c / 1000;
    step = (c - kSampleCharacters) / (n - 1);
  }
  QHash<QString, int> votes;
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype from = i * step;
    const std::optional<QString> language = dominantLanguage(text.mid(from, std::min(from + kSampleCharacters, c) - from));
    if (const auto code = language ? languageCode(*language) : std::nullopt) votes[*code] += 1;
  }
  for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
    if (it.value() * 2 > n) return it.key();
  }
  return std::nullopt;
}

void EngineLanguageCheck::collectNotes(const RootedFolder& vault, const QString& folder, QStringList& files, int limit,
                                       const QDeadlineTimer& deadline) {
  if (files.size() >= limit || deadline.hasExpired()) return;
  // Through the notes folder's room: a link is met as one and never
  // followed, so nothing outside the folder is listed or read.
  std::optional<QList<RootedEntry>> entries = vault.list(folder, nullptr, RootedFolder::Listing::kindsOnly);
  if (!entries) return;
  std::sort(entries->begin(), entries->end(), [](const RootedEntry& a, const RootedEntry& b) { return a.name > b.name; });
  for (const RootedEntry& entry : *entries) {
    if (files.size() >= limit || deadline.hasExpired()) return;
    const QString relative = folder.isEmpty() ? entry.name : folder + u'/' + entry.name;
    if (entry.kind == EntryKind::folder) {
      collectNotes(vault, relative, files, limit, deadline);
    } else if (entry.kind == EntryKind::regularFile && entry.name.endsWith(QLatin1String(".md"))) {
      files << relative;
    }
  }
}

QStringList EngineLanguageCheck::recentMeetingTexts(const RootedFolder& vault, const QString& folder, int limit,
                                                    double budgetSeconds) {
  const QDeadlineTimer deadline(qint64(budgetSeconds * 1000));
  QStringList files;
  collectNotes(vault, folder, files, limit, deadline);
  QStringList texts;
  for (const QString& relative : files) {
    if (deadline.hasExpired()) break;
    // Only the head a transcript sample needs is read, and never a note
    // larger than the vault reads at all.
    const RootedRead read = vault.read(relative, VaultStore::kMaxNoteFileBytes, kMostNoteBytesRead);
    if (!read.bytes) continue;
    QByteArray bytes = *read.bytes;
    // A head cut off mid-line ends at its last whole line, so no character
    // is split at the cut.
    if (bytes.size() < read.size) bytes.truncate(bytes.lastIndexOf('\n') + 1);
    QStringList lines;
    for (const AttributedLine& line : VaultStore::transcriptLines(VaultStore::decodeNoteText(bytes)))
      lines << line.text;
    texts << lines.join(u' ').left(kMostTranscriptCharacters);
  }
  return texts;
}

const QStringList& EngineLanguageCheck::parakeetLanguages() {
  static const QStringList languages{
      QStringLiteral("bg"), QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("de"), QStringLiteral("el"),
      QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("et"), QStringLiteral("fi"), QStringLiteral("fr"),
      QStringLiteral("hr"), QStringLiteral("hu"), QStringLiteral("it"), QStringLiteral("lt"), QStringLiteral("lv"),
      QStringLiteral("mt"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ro"),
      QStringLiteral("ru"), QStringLiteral("sk"), QStringLiteral("sl"), QStringLiteral("sv"), QStringLiteral("uk")};
  return languages;
}

EngineLanguageCheck EngineLanguageCheck::outsideParakeet(const QStringList& systemLanguages,
                                                         const QStringList& dictationLocales,
                                                         const std::function<QStringList()>& history) {
  const auto firstOutside = [](const QStringList& identifiers) -> QString {
    for (const QString& identifier : identifiers) {
      const auto code = languageCode(identifier);
      if (code && !parakeetLanguages().contains(*code)) return *code;
    }
    return {};
  };
  if (const QString code = firstOutside(systemLanguages); !code.isEmpty()) return {true, code, true};
  if (const QString code = firstOutside(dictationLocales); !code.isEmpty()) return {true, code, false};
  if (!history) return {};
  QStringList outside;
  for (const QString& text : history().mid(0, kHistoryNotes)) {
    const auto language = textLanguage(text);
    if (language && !parakeetLanguages().contains(*language)) outside << *language;
  }
  if (outside.size() >= 2) return {true, outside.first(), false, true};
  return {};
}

EngineLanguageCheck EngineLanguageCheck::outsideParakeet(const UserDefaults& defaults) {
  return outsideParakeet(QLocale::system().uiLanguages(), dictationLocales(defaults));
}

EngineLanguageCheck EngineLanguageCheck::withMeetingHistory(const UserDefaults& defaults, const QString& vault) {
  return outsideParakeet(QLocale::system().uiLanguages(), dictationLocales(defaults), [vault] {
    return recentMeetingTexts(RootedFolder(vault), QStringLiteral("meetings"), kHistoryNotes, kHistoryBudgetSeconds);
  });
}

}  // namespace brevio
