#include "settings/SpeechSettingsSection.h"

#include "dictation/DictationController.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/settings/DictationSettings.h"
#include "library/window/SettingsTab.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/engine/MemoryShortNotice.h"
#include "platform/speech/whisper/WhisperLanguages.h"
#include "speech/parakeet/ChosenSpeechEngine.h"
#include "speech/whisper/ModelHubAnswers.h"
#include "speech/whisper/ModelLoadCoordinator.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr char kFallbackKey[] = "dictationFallbackLocale";

UserDefaults& defaults() { return UserDefaults::standard(); }

QString percent(double fraction) { return QString::number(std::lround(fraction * 100)); }

// A download's line, and where nothing came from the hub for a while, that
// it does not answer: the percentage alone would stand still without a word.
QString withHubSilence(const QString& progress, bool hubSilent) {
  return hubSilent ? progress + QStringLiteral(". ") + hubSilentText() : progress;
}

// The engine dictation and meetings use; until the user picks one, the one
// dictation builds: Parakeet where a runtime exists (it is used once its model
// is installed), else Whisper.
DictationEnginePreference storedEngine() {
  const std::optional<ChosenSpeechEngine> chosen = chosenSpeechEngine();
  if (!chosen) return parakeetBackend() ? DictationEnginePreference::parakeet : DictationEnginePreference::whisper;
  return *chosen == ChosenSpeechEngine::whisper ? DictationEnginePreference::whisper : DictationEnginePreference::parakeet;
}

std::optional<QString> storedFallback() {
  const QString tag = defaults().string(QLatin1String(kFallbackKey)).value_or(QString()).trimmed();
  if (tag.isEmpty()) return std::nullopt;
  return tag;
}

// The base model fetched again: over the stand-in when one serves, else
// from nothing. How it goes reaches the row through WhisperModelFetches.
QCoro::Task<void> fetchBaseModel() {
  const QString base = QLatin1String(kWhisperBase);
  try {
    co_await ensureWhisperModel(base, {});
  } catch (const std::exception& error) {
    WhisperModelFetches::shared().report(base, WhisperModelFetches::Status::failed(QString::fromUtf8(error.what())));
  }
}

void fetchBaseAgain() {
  const QString base = QLatin1String(kWhisperBase);
  if (whisperModelIsStandIn(base) && whisperModelIsComplete(base)) {
    replaceStandInInBackground(base);
    return;
  }
  QCoro::Task<void> fetching = fetchBaseModel();
  Q_UNUSED(fetching);
}

QProgressBar* thinBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  return bar;
}

}  // namespace

QString parakeetFailureText(const QString& message, const QString& standIn) {
  // The failure's own advice to try again becomes the retry this row offers,
  // so the sentence never tells the user twice.
  static const QRegularExpression laterSentence(QStringLiteral(R"(\s*Try again(?: later)?\.$)"));
  static const QRegularExpression tryAgainTail(QStringLiteral(R"((?:,? and|, then) try again\.$)"));
  QString reason = message.trimmed();
  QString retry = QStringLiteral(" Pick it again to retry.");
  if (reason.contains(tryAgainTail)) {
    reason.replace(tryAgainTail, QStringLiteral(", then pick Parakeet again."));
    retry.clear();
  } else {
    reason.remove(laterSentence);
  }
  if (!reason.isEmpty() && !reason.endsWith(u'.')) reason += u'.';
  const QString meanwhile = standIn.isEmpty()
                                ? QStringLiteral("No other speech model has downloaded yet.")
                                : standIn + QStringLiteral(" is used meanwhile.");
  return QStringLiteral("Parakeet could not be set up: ") + reason + retry + u' ' + meanwhile;
}

bool showsStandInNote(DictationEnginePreference preference, ParakeetModel::State state, bool warm,
                      bool standInInstalled) {
  const bool parakeetServes = preference == DictationEnginePreference::parakeet &&
                              state == ParakeetModel::State::Installed && warm;
  return standInInstalled && !parakeetServes;
}

std::optional<QString> whisperLoadFailureText(const std::optional<QString>& large, const std::optional<QString>& base) {
  const std::optional<QString>& reason = large ? large : base;
  if (!reason) return std::nullopt;
  return QStringLiteral("Whisper's model could not be loaded: ") + *reason;
}

std::optional<QString> matrixPathNoteText(const std::optional<engine::MatrixPathRefusal>& refusal) {
  if (!refusal) return std::nullopt;
  return QStringLiteral("This processor's %1 matrix products gave wrong results in a check, so speech is recognised "
                        "with fp32 matrix products instead, which are slower. Nothing needs to be done.")
      .arg(engine::matrixPathName(refusal->refused));
}

QString engineStatusText(DictationEnginePreference preference, const ParakeetModel::Status& parakeet, bool warm,
                         bool onStandIn, bool whisperFails, bool noModelYet) {
  using State = ParakeetModel::State;
  // Nothing on disk serves speech yet: no sentence names a model that would.
  if (noModelYet && !onStandIn) {
    if (preference == DictationEnginePreference::whisper)
      return QStringLiteral("Whisper recognises your speech once its model has downloaded.");
    switch (parakeet.state) {
      case State::Failed:
        if (parakeet.notOffered)
          return parakeet.message + QStringLiteral(" Whisper recognises your speech once its model has downloaded.");
        return parakeetFailureText(parakeet.message, QString());
      case State::Unavailable:
        return QStringLiteral("Parakeet can't run on this computer. Whisper recognises your speech once its model "
                              "has downloaded.");
      case State::Verifying: return QStringLiteral("Checking Parakeet. Speech is recognised once it's ready.");
      case State::Installed:
        if (warm) break;
        return QStringLiteral("Loading Parakeet, which can take minutes after an update. Dictation works once it's "
                              "ready.");
      case State::Downloading:
        if (parakeet.progress != 0)
          return QStringLiteral("Downloading Parakeet, ") + percent(parakeet.progress) +
                 QStringLiteral(" %. Speech is recognised once a model has downloaded.");
        return QStringLiteral("Downloading Parakeet, about 2.5 GB. Speech is recognised once a model has downloaded.");
      case State::NotInstalled:
        return QStringLiteral("Downloading Parakeet, about 2.5 GB. Speech is recognised once a model has downloaded.");
    }
  }
  // What serves speech until Parakeet does: a Whisper model that does not
  // load serves nothing, the built-in model stands in for it.
  const QString meanwhile =
      onStandIn || whisperFails ? QStringLiteral("the built-in English model") : QStringLiteral("Whisper");
  QString standIn = meanwhile;
  standIn[0] = standIn[0].toUpper();
  if (preference == DictationEnginePreference::whisper) {
    if (whisperFails)
      return QStringLiteral("Whisper's model does not load, so the built-in English model recognises your speech "
                            "until it does.");
    return onStandIn ? QStringLiteral("Whisper detects the language from your voice once its model has downloaded.")
                     : QStringLiteral("Whisper recognises your speech and detects the language from your voice.");
  }
  switch (parakeet.state) {
    case State::Failed:
      // The hub has said it has none: what it lacks, and the one thing the
      // app lets the user do about it (the hub is no setting on screen).
      if (parakeet.notOffered)
        return parakeet.message + u' ' + standIn +
               QStringLiteral(" recognises your speech meanwhile. To use Parakeet, pick it again once the hub "
                              "offers it.");
      return parakeetFailureText(parakeet.message, standIn) +
             (whisperFails && !onStandIn ? QStringLiteral(" Whisper's model does not load.") : QString());
    case State::Unavailable:
      return QStringLiteral("Parakeet can't run on this computer. ") + standIn + QStringLiteral(" is used instead.");
    case State::Verifying:
      return QStringLiteral("Checking Parakeet. ") + standIn + QStringLiteral(" is used until it's ready.");
    case State::Installed:
      return warm ? QStringLiteral("Switches to Whisper by itself for other languages.")
                  : QStringLiteral("Loading Parakeet, which can take minutes after an update. Dictation uses ") +
                           meanwhile + QStringLiteral(" until it's ready.");
    case State::Downloading:
      if (parakeet.progress != 0)
        return QStringLiteral("Downloading Parakeet, ") + percent(parakeet.progress) +
               QStringLiteral(" %. ") + standIn + QStringLiteral(" is used until it's ready.");
      break;
    case State::NotInstalled: break;
  }
  return QStringLiteral("Downloading Parakeet, about 2.5 GB. ") + standIn + QStringLiteral(" is used until it's ready.");
}

DictationEnginePreference engineInUse(DictationEnginePreference preference, const ParakeetModel::Status& parakeet) {
  if (preference == DictationEnginePreference::parakeet && parakeet.state == ParakeetModel::State::Failed &&
      parakeet.notOffered)
    return DictationEnginePreference::whisper;
  return preference;
}

std::optional<QString> whisperDownloadText(const WhisperLargeDownload::Status& status,
                                           bool whisperTranscribesMeetings, bool hubSilent) {
  using Kind = WhisperLargeDownload::Kind;
  switch (status.kind) {
    case Kind::downloading:
      return withHubSilence(
          QStringLiteral("Downloading Whisper for more languages, ") + percent(status.fraction) + QStringLiteral(" %"),
          hubSilent);
    case Kind::waitingForWiFi: return QStringLiteral("Waiting for Wi-Fi");
    case Kind::waitingForCall: return QStringLiteral("Starts after your call");
    case Kind::notEnoughSpace: return QStringLiteral("Not enough space (needs 1.6 GB)");
    case Kind::failed:
      // The hub's own answer, so the user knows what a retry would meet.
      if (status.reason.isEmpty()) return QStringLiteral("Whisper for more languages could not be downloaded.");
      return QStringLiteral("Whisper for more languages could not be downloaded: ") + status.reason;
    case Kind::ready:
      if (whisperTranscribesMeetings)
        return QStringLiteral("Whisper for more languages is installed: meeting notes now come from it.");
      break;
    case Kind::idle: break;
  }
  return std::nullopt;
}

std::optional<QString> whisperBaseDownloadText(const WhisperModelFetches::Status& status, bool standIn) {
  using Kind = WhisperModelFetches::Kind;
  switch (status.kind) {
    case Kind::downloading:
      return withHubSilence(
          QStringLiteral("Downloading the Whisper model, ") + percent(status.fraction) + QStringLiteral(" %"),
          status.hubSilent);
    case Kind::failed: return QStringLiteral("The Whisper model could not be downloaded.");
    case Kind::idle: break;
  }
  if (standIn) return QStringLiteral("The Whisper model has not downloaded yet.");
  return std::nullopt;
}

bool offersBaseRetry(const WhisperModelFetches::Status& status, bool standIn) {
  using Kind = WhisperModelFetches::Kind;
  return status.kind == Kind::failed || (standIn && status.kind != Kind::downloading);
}

bool hidesFallbackRow(DictationEnginePreference preference, ParakeetModel::State state, bool warm) {
  return preference == DictationEnginePreference::parakeet && state == ParakeetModel::State::Installed && warm;
}

QString languageDisplayName(const QString& identifier) {
  const QLocale locale(identifier);
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return identifier;
  const QString name = QLocale::languageToString(locale.language());
  return name.isEmpty() ? identifier : name;
}

QStringList fallbackLanguages() {
  // Only the Whisper languages the dictation readers can take back from a
  // stored identifier (haw, yue and jw have no two-letter form).
  QStringList sorted;
  for (const QString& code : whisperLanguageCodes()) {
    if (twoLetterLanguageCode(code) == code) sorted << code;
  }
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return languageDisplayName(a) < languageDisplayName(b);
  });
  return sorted;
}

SpeechSettingsSection::SpeechSettingsSection(QWidget* parent)
    : SettingsSection(QStringLiteral("Speech"), parent), m_engine(storedEngine()), m_fallback(storedFallback()) {
  setObjectName(QString::fromLatin1(kSpeechSettingsSection));
  m_engineMenu = new SettingsMenuLabel(QString(), this);
  m_engineMenu->setObjectName(QStringLiteral("engineMenu"));
  auto* engines = new QMenu(m_engineMenu);
  engines->addAction(QStringLiteral("Parakeet"), this, [this] { chooseEngine(DictationEnginePreference::parakeet); });
  engines->addAction(QStringLiteral("Whisper"), this, [this] { chooseEngine(DictationEnginePreference::whisper); });
  m_engineMenu->setMenu(engines);
  m_engineRow = new SettingsControlRow({QStringLiteral("Speech recognition"), QString()}, m_engineMenu, this);
  auto* engineBlock = new QWidget(this);
  auto* engineColumn = new QVBoxLayout(engineBlock);
  engineColumn->setContentsMargins(0, 0, 0, 0);
  engineColumn->addWidget(m_engineRow);
  m_parakeetBar = thinBar(engineBlock);
  engineColumn->addWidget(m_parakeetBar);
  m_standIn = new SettingCaption(
      QStringLiteral("No Whisper model is installed yet, so speech is recognised by the built-in English model. "
                     "Other languages work once the Whisper model has downloaded."),
      SettingCaption::Tone::warning, false, engineBlock);
  m_standIn->setObjectName(QStringLiteral("standInNote"));
  // Clear of the divider under the row.
  m_standIn->setContentsMargins(0, 0, 0, 8);
  engineColumn->addWidget(m_standIn);
  m_loadFailure = new SettingCaption(QString(), SettingCaption::Tone::warning, false, engineBlock);
  m_loadFailure->setObjectName(QStringLiteral("whisperLoadFailure"));
  m_loadFailure->setContentsMargins(0, 0, 0, 8);
  m_downloadAgain = new SettingsSecondaryButton(QStringLiteral("Download again"), true, false, [this] {
    QCoro::Task<void> downloading = downloadWhisperAgain();
    Q_UNUSED(downloading);
  });
  m_downloadAgain->setObjectName(QStringLiteral("whisperDownloadAgain"));
  m_downloadAgain->setParent(engineBlock);
  auto* failureLine = new QHBoxLayout();
  failureLine->addWidget(m_loadFailure, 1);
  failureLine->addWidget(m_downloadAgain, 0, Qt::AlignTop);
  engineColumn->addLayout(failureLine);
  m_matrixPath = new SettingCaption(QString(), SettingCaption::Tone::warning, false, engineBlock);
  m_matrixPath->setObjectName(QStringLiteral("matrixPathNote"));
  m_matrixPath->setContentsMargins(0, 0, 0, 8);
  engineColumn->addWidget(m_matrixPath);
  m_memoryShort = new SettingCaption(QString(), SettingCaption::Tone::warning, false, engineBlock);
  m_memoryShort->setObjectName(QStringLiteral("memoryShortNote"));
  m_memoryShort->setContentsMargins(0, 0, 0, 8);
  engineColumn->addWidget(m_memoryShort);
  addRow(engineBlock);

  m_base = addDownloadLine(QStringLiteral("whisperBase"), fetchBaseAgain);
  m_large = addDownloadLine(QStringLiteral("whisperLarge"), [] { WhisperLargeDownload::shared().startFetch(true); });

  m_fallbackMenu = new SettingsMenuLabel(QString(), this);
  m_fallbackMenu->setObjectName(QStringLiteral("fallbackMenu"));
  auto* languages = new QMenu(m_fallbackMenu);
  languages->addAction(QStringLiteral("Automatic"), this, [this] { clearFallback(); });
  languages->addSeparator();
  for (const QString& code : fallbackLanguages())
    languages->addAction(languageDisplayName(code), this, [this, code] { chooseFallback(code); });
  m_fallbackMenu->setMenu(languages);
  m_fallbackRow = new SettingsControlRow(
      {QStringLiteral("Fallback language"), QStringLiteral("Used when language detection is uncertain.")},
      m_fallbackMenu, this);
  addRow(m_fallbackRow);

  ParakeetModel& parakeet = ParakeetModel::shared();
  connect(&parakeet, &ParakeetModel::stateChanged, this, &SpeechSettingsSection::refresh);
  connect(&parakeet, &ParakeetModel::warmChanged, this, &SpeechSettingsSection::refresh);
  connect(&WhisperLargeDownload::shared(), &WhisperLargeDownload::statusChanged, this,
          &SpeechSettingsSection::refresh);
  // Each model's download as it goes, and what is on disk once it lands.
  connect(&WhisperModelFetches::shared(), &WhisperModelFetches::changed, this, &SpeechSettingsSection::refresh);
  connect(&engine::MemoryShortNotice::shared(), &engine::MemoryShortNotice::changed, this,
          &SpeechSettingsSection::refresh);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) reloadFromDefaults();
  });
  refresh();
}

SpeechSettingsSection::DownloadLine SpeechSettingsSection::addDownloadLine(const QString& name,
                                                                         std::function<void()> retry) {
  DownloadLine line;
  line.row = new QWidget(this);
  line.row->setObjectName(name + QStringLiteral("Download"));
  auto* column = new QVBoxLayout(line.row);
  column->setContentsMargins(0, 10, 0, 10);
  auto* text = new QHBoxLayout();
  line.caption = new SettingCaption(QString(), SettingCaption::Tone::info, false, line.row);
  text->addWidget(line.caption, 1);
  line.retry = new SettingsSecondaryButton(QStringLiteral("Retry"), true, false, std::move(retry));
  line.retry->setParent(line.row);
  line.retry->setObjectName(name + QStringLiteral("Retry"));
  text->addWidget(line.retry);
  column->addLayout(text);
  line.bar = thinBar(line.row);
  column->addWidget(line.bar);
  addRow(line.row);
  return line;
}

void SpeechSettingsSection::showDownloadLine(const DownloadLine& line, const std::optional<QString>& text,
                                             std::optional<double> progress, bool retry) {
  line.row->setVisible(text.has_value() || retry);
  line.caption->setText(text.value_or(QString()));
  line.retry->setVisible(retry);
  line.bar->setVisible(progress.has_value());
  line.bar->setValue(SettingsControlRow::progressValue(progress.value_or(0)));
}

void SpeechSettingsSection::chooseEngine(DictationEnginePreference preference) {
  m_engine = preference;
  setDictationEnginePreference(preference, defaults());
  if (preference == DictationEnginePreference::whisper)
    WhisperLargeDownload::shared().startFetch(true);
  else
    ParakeetModel::shared().refresh();
  // Dictation builds its engine when it arms: the next take goes to the
  // engine picked here, not to the one built before.
  if (DictationController* dictation = DictationController::current()) dictation->rearm();
  refresh();
}

void SpeechSettingsSection::chooseFallback(const QString& identifier) {
  const QString tag = QString(identifier).replace(QLatin1Char('_'), QLatin1Char('-'));
  if (tag.isEmpty()) {
    clearFallback();
    return;
  }
  m_fallback = tag;
  defaults().set(QLatin1String(kFallbackKey), tag);
  refresh();
}

void SpeechSettingsSection::clearFallback() {
  m_fallback.reset();
  defaults().remove(QLatin1String(kFallbackKey));
  refresh();
}

void SpeechSettingsSection::reloadFromDefaults() {
  m_engine = storedEngine();
  m_fallback = storedFallback();
  refresh();
}

void SpeechSettingsSection::showEvent(QShowEvent* event) {
  SettingsSection::showEvent(event);
  refresh();
}

void SpeechSettingsSection::refresh() {
  const ParakeetModel& parakeet = ParakeetModel::shared();
  const ParakeetModel::Status status = parakeet.status();
  const DictationEnginePreference inUse = engineInUse(m_engine, status);
  m_engineMenu->setValue(inUse == DictationEnginePreference::whisper ? QStringLiteral("Whisper")
                                                                    : QStringLiteral("Parakeet"));
  const QString base = QLatin1String(kWhisperBase);
  // The stand-in on disk, not one that would only be installed should the
  // base model's download fail.
  const bool standIn = whisperModelIsStandIn(base) && whisperModelIsComplete(base) &&
                       !whisperModelIsComplete(QLatin1String(kWhisperLarge));
  const ModelLoadCoordinator& loads = ModelLoadCoordinator::shared();
  // This run's reason, else the one kept beside the files by an earlier run.
  const auto reasonFor = [&loads](const QString& variant) {
    const std::optional<QString> now = loads.loadFailure(variant);
    return now ? now : WhisperModelFiles::keptLoadFailure(variant);
  };
  const QString large = QLatin1String(kWhisperLarge);
  const std::optional<QString> largeReason = reasonFor(large);
  const std::optional<QString> baseReason = reasonFor(base);
  // Only the model Whisper would run on matters: a large model that fails leaves the base one serving.
  const bool whisperFails = whisperModelIsComplete(large) ? largeReason && baseReason : baseReason.has_value();
  // The stand-in counts: it is on disk once the base model's fetch gave way to it.
  const bool noModelYet = !whisperModelIsComplete(base) && !whisperModelIsComplete(large);
  m_engineRow->caption()->setText(
      engineStatusText(m_engine, status, parakeet.warm(), standIn, whisperFails, noModelYet));
  const bool parakeetDownloading =
      m_engine == DictationEnginePreference::parakeet && status.state == ParakeetModel::State::Downloading;
  m_parakeetBar->setVisible(parakeetDownloading);
  m_parakeetBar->setValue(SettingsControlRow::progressValue(status.progress));

  WhisperModelFetches::Status baseFetch = WhisperModelFetches::shared().status(base);
  // A failure from before the real model came says nothing now.
  if (baseFetch.kind == WhisperModelFetches::Kind::failed && whisperModelIsComplete(base) &&
      !whisperModelIsStandIn(base))
    baseFetch = WhisperModelFetches::Status::idle();
  showDownloadLine(m_base, whisperBaseDownloadText(baseFetch, standIn),
                   baseFetch.kind == WhisperModelFetches::Kind::downloading ? std::optional(baseFetch.fraction)
                                                                            : std::nullopt,
                   offersBaseRetry(baseFetch, standIn));
  const WhisperLargeDownload::Status download = WhisperLargeDownload::shared().status();
  const bool largeDownloading = download.kind == WhisperLargeDownload::Kind::downloading;
  // Meetings go to Parakeet only once it is installed and warm.
  const bool whisperTranscribesMeetings = inUse == DictationEnginePreference::whisper ||
                                          status.state != ParakeetModel::State::Installed || !parakeet.warm();
  const WhisperModelFetches::Status largeFetch = WhisperModelFetches::shared().status(large);
  const bool largeSilent = largeFetch.kind == WhisperModelFetches::Kind::downloading && largeFetch.hubSilent;
  // A large model left unloaded for want of memory writes no notes, however whole its files.
  const bool largeWritesNotes =
      whisperTranscribesMeetings && !engine::MemoryShortNotice::shared().refuses(QLatin1String(kWhisperLarge));
  showDownloadLine(m_large, whisperDownloadText(download, largeWritesNotes, largeSilent),
                   largeDownloading ? std::optional(download.fraction) : std::nullopt,
                   download.kind == WhisperLargeDownload::Kind::failed);

  m_fallbackRow->setVisible(!hidesFallbackRow(m_engine, status.state, parakeet.warm()));
  m_fallbackMenu->setValue(m_fallback ? languageDisplayName(*m_fallback) : QStringLiteral("Automatic"));
  m_standIn->setVisible(showsStandInNote(m_engine, status.state, parakeet.warm(), standIn));
  const std::optional<QString> matrixNote = matrixPathNoteText(engine::matrixPathRefusal());
  m_matrixPath->setText(matrixNote.value_or(QString()));
  m_matrixPath->setVisible(matrixNote.has_value());
  const std::optional<QString> memoryShort = engine::MemoryShortNotice::shared().text();
  m_memoryShort->setText(memoryShort.value_or(QString()));
  m_memoryShort->setVisible(memoryShort.has_value());
  std::optional<QString> loadFailure = whisperLoadFailureText(largeReason, baseReason);
  m_failingVariant = largeReason ? large : base;
  if (m_downloadingAgain) loadFailure = QStringLiteral("Downloading Whisper's model again…");
  if (m_downloadAgainFailure) loadFailure = *m_downloadAgainFailure;
  m_loadFailure->setText(loadFailure.value_or(QString()));
  m_loadFailure->setVisible(loadFailure.has_value());
  // Only whole files that do not load are worth fetching anew.
  m_downloadAgain->setVisible(WhisperModelFiles::keptLoadFailure(m_failingVariant).has_value() || m_downloadingAgain ||
                              m_downloadAgainFailure);
  m_downloadAgain->setEnabled(!m_downloadingAgain);
}

QCoro::Task<void> SpeechSettingsSection::downloadWhisperAgain() {
  const QString variant = m_failingVariant;
  m_downloadingAgain = true;
  m_downloadAgainFailure.reset();
  refresh();
  QPointer<SpeechSettingsSection> self(this);
  std::optional<QString> failure;
  try {
    co_await WhisperModelFiles::downloadAgain(variant, {});
    ModelLoadCoordinator::shared().recordLoadFailure(variant, std::nullopt);
  } catch (const std::exception& error) {
    failure = QStringLiteral("Whisper's model could not be downloaded again: ") + QString::fromUtf8(error.what());
  }
  if (!failure) NotificationCenter::shared().post(QLatin1String(kWhisperModelFetchedAgainNotification), variant);
  if (!self) co_return;
  m_downloadingAgain = false;
  m_downloadAgainFailure = failure;
  refresh();
}

}  // namespace brevio
