#include "speech/parakeet/EngineLanguageCheck.h"

#include "platform/core/UserDefaults.h"

#include <QLocale>
#include <QRegularExpression>

namespace brevio {

namespace {

// "pt-BR", "pt_BR" and "pt" all give "pt"; empty and "und" give nothing.
QString languageCode(const QString& identifier) {
  const QString code = identifier.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).trimmed().toLower();
  // The C locale of a bare environment names no language.
  if (code.isEmpty() || code == QLatin1String("und") || code == QLatin1String("c") || code == QLatin1String("posix"))
    return {};
  return code;
}

}  // namespace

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
                                                         const QStringList& dictationLocales) {
  const auto firstOutside = [](const QStringList& identifiers) -> QString {
    for (const QString& identifier : identifiers) {
      const QString code = languageCode(identifier);
      if (!code.isEmpty() && !parakeetLanguages().contains(code)) return code;
    }
    return {};
  };
  if (const QString code = firstOutside(systemLanguages); !code.isEmpty()) return {true, code, true};
  if (const QString code = firstOutside(dictationLocales); !code.isEmpty()) return {true, code, false};
  return {};
}

EngineLanguageCheck EngineLanguageCheck::outsideParakeet(const UserDefaults& defaults) {
  QStringList locales;
  for (const char* key : {"dictationLocale", "dictationFallbackLocale"}) {
    if (const auto locale = defaults.string(QLatin1String(key))) locales << *locale;
  }
  return outsideParakeet(QLocale::system().uiLanguages(), locales);
}

}  // namespace brevio
