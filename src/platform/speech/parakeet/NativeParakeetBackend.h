#pragma once

#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"
#include "platform/speech/parakeet/ParakeetWindows.h"

#include <QString>

#include <functional>
#include <memory>

namespace brevio::parakeet {

// The archive name of the published checkpoint.
inline constexpr char kPublishedArchive[] = "parakeet-tdt-0.6b-v3.nemo";

// The `.nemo` archive of a model folder: the published name, else the one
// archive the folder holds; empty when there is none or more than one.
QString archiveIn(const QString& folder);
// What the engine loads from a model folder: its archive, else the folder
// itself when it holds the library layout; empty when it holds neither.
QString checkpointIn(const QString& folder);

// The networks of one checkpoint, shared by every manager built on them.
class NativeParakeetModels final : public ParakeetModelSet {
 public:
  explicit NativeParakeetModels(std::shared_ptr<const ParakeetNetwork> network) : m_network(std::move(network)) {}
  const std::shared_ptr<const ParakeetNetwork>& network() const { return m_network; }

 private:
  std::shared_ptr<const ParakeetNetwork> m_network;
};

// Our own Parakeet engine behind the recognizer's interface: the checkpoint
// loaded off the interface thread on the Whisper engine's matrix path,
// whole buffers decoded in windows on a pool thread, streaming runs over
// the same networks.
class NativeParakeetBackend final : public ParakeetBackend {
 public:
  using NetworkLoader =
      std::function<std::shared_ptr<const ParakeetNetwork>(const QString& archive, engine::MatrixPath path,
                                                           std::string_view sha256Hex)>;

  explicit NativeParakeetBackend(NetworkLoader loader = &ParakeetNetwork::load, WindowSizes windows = {})
      : m_loader(std::move(loader)), m_windows(windows) {}

  QCoro::Task<std::shared_ptr<ParakeetModelSet>> loadModels(QString folder, QString archiveSha256) override;
  QCoro::Task<std::shared_ptr<ParakeetTranscriber>> makeTranscriber(std::shared_ptr<ParakeetModelSet> models) override;
  std::unique_ptr<ParakeetStreamer> makeStreamer(std::shared_ptr<ParakeetModelSet> models,
                                                 ParakeetStreamConfig config) override;

 private:
  NetworkLoader m_loader;
  WindowSizes m_windows;
};

// A transcription manager: each call decodes its buffer window by window on
// a pool thread. Dropping the manager stops a decode it still runs.
class NativeParakeetTranscriber final : public ParakeetTranscriber {
 public:
  NativeParakeetTranscriber(std::shared_ptr<const ParakeetNetwork> network, WindowSizes windows)
      : m_network(std::move(network)), m_windows(windows) {}
  ~NativeParakeetTranscriber() override { m_stop.cancel(); }

  // The model hears the language itself; the hint is not needed.
  QCoro::Task<ParakeetResult> transcribe(QVector<float> samples, std::optional<QString> language,
                                         CancellationToken stop = {}) override;

 private:
  std::shared_ptr<const ParakeetNetwork> m_network;
  WindowSizes m_windows;
  CancellationSource m_stop;
};

}  // namespace brevio::parakeet
