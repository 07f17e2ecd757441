#pragma once

#include "platform/core/SharedTask.h"
#include "platform/speech/ParakeetBackend.h"
#include "speech/parakeet/DecodeGate.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// Decodes 16 kHz samples to trimmed text.
class ParakeetDecoding {
 public:
  virtual ~ParakeetDecoding() = default;
  // `stop` cancelled ends the decode early; it then throws.
  virtual QCoro::Task<QString> decode(QVector<float> samples, CancellationToken stop = {}) = 0;
};

// A decoder over a loaded model set of the on-device recognizer; every decode
// starts from a fresh decoder state.
class OnDeviceParakeetDecoder final : public ParakeetDecoding {
 public:
  OnDeviceParakeetDecoder(std::shared_ptr<ParakeetTranscriber> manager, std::shared_ptr<ParakeetModelSet> models)
      : m_manager(std::move(manager)), m_models(std::move(models)) {}
  QCoro::Task<QString> decode(QVector<float> samples, CancellationToken stop = {}) override;
  std::shared_ptr<ParakeetModelSet> models() const { return m_models; }

 private:
  std::shared_ptr<ParakeetTranscriber> m_manager;
  std::shared_ptr<ParakeetModelSet> m_models;
};

using DecoderHandle = std::shared_ptr<ParakeetDecoding>;

// The Parakeet decoder of the whole process: loaded lazily and once at a
// time (a generation counter keeps a load overtaken by a reset from
// installing a stale decoder), primed with a second of silence, and shared by
// dictation and meetings. Its own decodes pass one at a time through a gate.
// Main thread.
class ParakeetRecognizer : public QObject {
  Q_OBJECT

 public:
  using Loader = std::function<QCoro::Task<DecoderHandle>(bool verifying)>;

  ParakeetRecognizer(Loader loader, std::function<bool()> installedCheck, QObject* parent = nullptr);
  static ParakeetRecognizer& shared();

  static QString name() { return QStringLiteral("parakeet (tdt-0.6b-v3, int8-v2 encoder, language auto)"); }

  bool modelInstalled() const { return m_installedCheck(); }
  void requestRecheck();
  // Loads now (verifying the files); the decoder is not kept by the caller.
  QCoro::Task<void> load();
  // `token` cancelled skips a decode still waiting at the gate and ends one
  // that runs.
  QCoro::Task<QString> transcribe(QVector<float> samples, CancellationToken token = {});
  // The loaded model set, for the meeting engine's own managers.
  QCoro::Task<std::shared_ptr<ParakeetModelSet>> ensureLoaded();
  QCoro::Task<DecoderHandle> loadedDecoder(bool verifying);
  // Forgets the decoder and any load in progress (after an install).
  void reset();

  bool isWarm() const { return m_decoder != nullptr; }
  bool isLoading() const { return m_loading.has_value(); }
  qint64 generation() const { return m_generation; }
  DecodeGate& gate() { return m_gate; }

  // The loader of the shared instance: the app-bundle copy, then the
  // download, each verified when asked.
  static QCoro::Task<DecoderHandle> loadFromStore(bool verifying);
  static QCoro::Task<DecoderHandle> loadAndPrime(QString folder, QString place);

 private:
  struct Loading {
    qint64 generation = 0;
    SharedTask<DecoderHandle> task;
  };
  bool isShared() const;

  Loader m_loader;
  std::function<bool()> m_installedCheck;
  DecodeGate m_gate;
  DecoderHandle m_decoder;
  std::optional<Loading> m_loading;
  qint64 m_generation = 0;
};

}  // namespace brevio
