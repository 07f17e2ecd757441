#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/SharedTask.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/Recognizer.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace brevio {

// Posted on the main thread when the user fetched a model again that did
// not load; its payload is the variant.
inline constexpr char kWhisperModelFetchedAgainNotification[] = "brevioWhisperModelFetchedAgain";

inline constexpr char kWhisperBase[] = "openai_whisper-base";
inline constexpr char kWhisperLarge[] = "openai_whisper-large-v3-v20240930_turbo";

using FetchProgress = std::function<void(double fraction)>;

// Brevio/models in the data folder (not created here).
QString whisperModelsFolder();
// The model hub repository (owner/name) publishing a variant's checkpoint:
// "openai/whisper-large-v3-turbo" for the large variant, else "openai/whisper-base".
QString whisperModelRepository(const QString& variant);
// models/models/<repository>/<variant>: where the download puts a variant.
QString whisperModelFolder(const QString& variant);
// The models folder itself for the large tokenizer, else tokenizer-<variant>.
QString whisperTokenizerFolder(const QString& variant);
// The folder holds the published checkpoint whole (config.json,
// generation_config.json, tokenizer.json and model.safetensors, none of them
// missing, cut short or damaged; see WhisperModelFaults), or the pocketsphinx
// stand-in. A whole checkpoint the engine cannot use counts: no download
// would mend it.
bool whisperModelIsComplete(const QString& variant);
// The tokenizer repository on the model hub for a variant.
QString whisperTokenizerRepository(const QString& variant);

// Copies shipped with the installed application: <prefix>/share/brevio/BundledSpeechModel.
// Without a shipped base variant, the system's pocketsphinx English model
// (`pocketsphinxModelFolder()`) is the base variant's shipped copy, installed
// when the real model cannot be downloaded; the large variant is only ever
// downloaded.
std::optional<QString> shippedModelURL(const QString& item);
// Whether the variant is, or would be installed as, the pocketsphinx
// stand-in; it needs no tokenizer download.
bool whisperModelIsStandIn(const QString& variant);
void setShippedModelsFolderForTesting(const std::optional<QString>& folder);

// The public model hub's base address (setting `modelHubBaseURL`).
QString modelHubBaseURL();
// Model files come over https; plain http only from this machine (a hub a
// test or a developer runs on loopback).
bool modelHubAllows(const QUrl& url);
inline constexpr char kHubNeedsHttps[] = "The model hub address in the settings file must start with https://. Correct it there, then try again.";

// Debian's pocketsphinx US-English model, or the folder in the setting
// `pocketsphinxModelFolder` (acoustic model "en-us", "en-us.lm.bin",
// "cmudict-en-us.dict" inside it).
QString pocketsphinxModelFolder();
PocketsphinxModel pocketsphinxModelLocation();

// The recognizer the speech engines build their pipelines with: our Whisper
// engine for a published checkpoint, else pocketsphinx on the model above,
// unless a test replaced it.
RecognizerBackend& speechRecognizer();
void overrideSpeechRecognizer(RecognizerBackend* backend);  // nullptr restores

// The recognizer's model download: brings the variant's files into its model
// folder below `downloadBase`, reporting progress while bytes flow; a test
// may replace it.
using ModelDownload = std::function<QCoro::Task<void>(QString variant, QString downloadBase, FetchProgress progress,
                                                      CancellationToken token)>;
void overrideModelDownload(ModelDownload download);  // empty restores the HTTP download

// The model files' fetch operations; concurrent requests for one variant
// share one fetch.
class WhisperModelFiles {
 public:
  // Returns when the variant is complete, its shipped copy was installed or
  // its download finished; fails with code 3 (download failed) or 4 (no
  // progress for longer than `stallTimeout` seconds). A complete variant
  // with a kept load failure first asks the hub, once a run, for newer files.
  static QCoro::Task<void> fetchModel(QString variant, FetchProgress onProgress, double stallTimeout);
  // Downloads the real model over the pocketsphinx stand-in installed as the
  // variant's copy; the stand-in stays until the download is complete, and
  // a failed download leaves it in place. Returns at once when the variant's
  // folder holds no stand-in.
  static QCoro::Task<void> replaceStandIn(QString variant, double stallTimeout);
  // Puts tokenizer_config.json and tokenizer.json into the tokenizer folder.
  static QCoro::Task<void> fetchTokenizer(QString variant);
  static void installShippedTokenizer(const QString& source, const QString& tokenizerFolder);
  static void removeWhisperTokenizer(const QString& variant);
  // Deletes what a new download of the variant can mend: its damaged files
  // and a damaged tokenizer. The model folder's whole files wait in the
  // download's staging folder, so the next download fetches only the rest.
  // Returns false, deleting nothing, when nothing is damaged.
  static bool removeDamagedFiles(const QString& variant);
  // Moves the whole files of a damaged model into the download's staging
  // folder, so a download fetches only the damaged ones; nothing for a
  // model that is not damaged, or the stand-in.
  static void stageWholeFilesOfDamagedModel(const QString& variant);

  // Every file of the variant downloaded anew, as the user asks it; the
  // files in place stay until the new ones are whole and checked, and
  // stay for good when the download fails.
  static QCoro::Task<void> downloadAgain(QString variant, FetchProgress onProgress);

  // A whole model that does not load keeps its reason beside its files, for
  // as long as those files are there: a later launch knows it before any
  // load, and its first fetch asks the hub whether it serves other files
  // now (fetching only those). Memory or address space that a load lacked
  // is never kept: it is not the files'.
  static void keepLoadFailure(const QString& variant, const QString& reason);
  static void forgetLoadFailure(const QString& variant);
  static std::optional<QString> keptLoadFailure(const QString& variant);

  // Whether a fetch of the variant is running.
  static bool isFetching(const QString& variant);
  static int listenerCounter();
};

// As at a new launch: a kept load failure asks the hub again. For tests.
void forgetHubQuestionsForTesting();

// Total size in bytes of the files below `folder`.
qint64 folderByteSize(const QString& folder);

}  // namespace brevio
