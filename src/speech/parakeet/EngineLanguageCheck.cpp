#include "speech/parakeet/EngineLanguageCheck.h"

#include "platform/core/UserDefaults.h"
#include "platform/speech/DominantLanguage.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <QLocale>
#include <QRegularExpression>

namespace brevio {

namespace {

constexpr int kHistoryNotes = 5;
constexpr double kHistoryBudgetSeconds = 3.0;
constexpr qsizetype kMostTranscriptCharacters = 200'000;
constexpr qsizetype kSampleCharacters = 1000;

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

void EngineLanguageCheck::collectNotes(const QString& folder, QStringList& files, int limit,
                                       const QDeadlineTimer& deadline) {
  if (files.size() >= limit || deadline.hasExpired()) return;
  QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
  std::sort(entries.begin(), entries.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() > b.fileName(); });
  for (const QFileInfo& entry : entries) {
    if (files.size() >= limit || deadline.hasExpired()) return;
    if (entry.isDir()) {
      collectNotes(entry.filePath(), files, limit, deadline);
    } else if (entry.suffix() == QLatin1String("md")) {
      files << entry.filePath();
    }
  }
}

QStringList EngineLanguageCheck::recentMeetingTexts(const QString& folder, int limit, double budgetSeconds) {
  const QDeadlineTimer deadline(qint64(budgetSeconds * 1000));
  QStringList files;
  collectNotes(folder, files, limit, deadline);
  QStringList texts;
  for (const QString& path : files) {
    if (deadline.hasExpired()) break;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    QStringList lines;
    for (const AttributedLine& line : VaultStore::transcriptLines(QString::fromUtf8(file.readAll()))) lines << line.text;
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

EngineLanguageCheck EngineLanguageCheck::withMeetingHistory(const UserDefaults& defaults, const QString& meetingsFolder) {
  return outsideParakeet(QLocale::system().uiLanguages(), dictationLocales(defaults), [meetingsFolder] {
    return recentMeetingTexts(meetingsFolder, kHistoryNotes, kHistoryBudgetSeconds);
  });
}

}  // namespace brevio
