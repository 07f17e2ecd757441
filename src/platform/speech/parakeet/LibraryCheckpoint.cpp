#include "platform/speech/parakeet/LibraryCheckpoint.h"

#include "platform/speech/engine/WeightMatrix.h"
#include "platform/speech/parakeet/DamagedModelFile.h"
#include "platform/speech/parakeet/LibraryConfig.h"
#include "platform/speech/parakeet/MelFilterBank.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace brevio::parakeet {

namespace {

constexpr char kFilterBank[] = "preprocessor.featurizer.fb";
constexpr char kWindow[] = "preprocessor.featurizer.window";
// Small files of the layout: past this they are not what they claim to be.
constexpr qint64 kSmallFileCap = 32LL * 1024 * 1024;

// Where the library's names differ from the engine's (which are the
// publisher's toolkit's): each the whole of one or more name segments.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kRenames{{
    {"encoder.subsampling.layers.", "encoder.pre_encode.conv."},
    {"encoder.subsampling.linear.", "encoder.pre_encode.out."},
    {".self_attn.q_proj.", ".self_attn.linear_q."},
    {".self_attn.k_proj.", ".self_attn.linear_k."},
    {".self_attn.v_proj.", ".self_attn.linear_v."},
    {".self_attn.o_proj.", ".self_attn.linear_out."},
    {".self_attn.relative_k_proj.", ".self_attn.linear_pos."},
    {".self_attn.bias_u", ".self_attn.pos_bias_u"},
    {".self_attn.bias_v", ".self_attn.pos_bias_v"},
    {".conv.norm.", ".conv.batch_norm."},
    {"decoder.embedding.", "decoder.prediction.embed."},
    {"decoder.lstm.", "decoder.prediction.dec_rnn.lstm."},
    {"decoder.decoder_projector.", "joint.pred."},
    {"encoder_projector.", "joint.enc."},
    {"joint.head.", "joint.joint_net.2."},
}};

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

QByteArray smallFile(const QString& folder, const char* name) {
  QFile file(QDir(folder).filePath(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly))
    throw engine::ModelFileError(QStringLiteral("The Parakeet model folder lacks its %1. Choose Parakeet again in "
                                                "Settings to download it anew.")
                                     .arg(QLatin1String(name))
                                     .toStdString());
  if (file.size() > kSmallFileCap) refuseModelFile(std::string(name) + " is far larger than such a file can be");
  return file.readAll();
}

}  // namespace

std::string engineTensorName(const std::string& libraryName) {
  for (const auto& [library, engine] : kRenames) {
    // A rename that begins with a dot stands inside the name, or ends it.
    if (library.front() != '.') {
      if (libraryName.starts_with(library)) return std::string(engine) + libraryName.substr(library.size());
      continue;
    }
    const size_t at = libraryName.find(library);
    if (at == std::string::npos) continue;
    if (library.back() != '.' && !endsWith(libraryName, library)) continue;
    return libraryName.substr(0, at) + std::string(engine) + libraryName.substr(at + library.size());
  }
  return libraryName;
}

bool LibraryCheckpoint::isLibraryFolder(const QString& folder) {
  const QDir dir(folder);
  return QFileInfo(dir.filePath(QLatin1String(kConfigFile))).isFile() &&
         QFileInfo(dir.filePath(QLatin1String(kWeightsFile))).isFile();
}

std::unique_ptr<const LibraryCheckpoint> LibraryCheckpoint::open(const QString& folder, std::string_view weightsSha256) {
  ParakeetConfig config = parseLibraryConfig(smallFile(folder, kConfigFile), smallFile(folder, kProcessorFile));
  ParakeetVocabulary vocabulary =
      ParakeetVocabulary::parseTokenizerJson(smallFile(folder, kTokenizerFile), config.vocabularySize, config.blank());
  auto file =
      std::make_unique<engine::CheckedModelFile>(QDir(folder).filePath(QLatin1String(kWeightsFile)), weightsSha256);
  const std::span<const std::byte> bytes = file->bytes();
  whisper::SafeTensorsFile index = whisper::SafeTensorsFile::indexOf(
      [&](uint64_t offset, uint64_t size) {
        if (offset >= bytes.size()) return QByteArray();
        const auto range = bytes.subspan(static_cast<size_t>(offset),
                                         static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - offset)));
        file->need(range);
        const QByteArray read(reinterpret_cast<const char*>(range.data()), static_cast<qsizetype>(range.size()));
        file->release(range);
        return read;
      },
      bytes.size());
  return std::unique_ptr<const LibraryCheckpoint>(
      new LibraryCheckpoint(std::move(file), std::move(index), std::move(config), std::move(vocabulary)));
}

LibraryCheckpoint::LibraryCheckpoint(std::unique_ptr<engine::CheckedModelFile> file, whisper::SafeTensorsFile weights,
                                     ParakeetConfig config, ParakeetVocabulary vocabulary)
    : m_file(std::move(file)),
      m_weights(std::move(weights)),
      m_config(std::move(config)),
      m_vocabulary(std::move(vocabulary)) {
  for (auto it = m_weights.tensors().cbegin(); it != m_weights.tensors().cend(); ++it) {
    const std::string name = engineTensorName(it.key().toStdString());
    if (name == kFilterBank || name == kWindow || !m_libraryNames.emplace(name, it.key()).second)
      refuseModelFile("it holds the tensor " + it.key().toStdString() + " twice under two names");
  }
}

std::vector<std::string> LibraryCheckpoint::names() const {
  std::vector<std::string> all{kFilterBank, kWindow};
  for (const auto& [name, library] : m_libraryNames) all.push_back(name);
  return all;
}

bool LibraryCheckpoint::has(const std::string& name) const {
  return name == kFilterBank || name == kWindow || m_libraryNames.contains(name);
}

engine::Weights LibraryCheckpoint::take(const std::string& name, const std::vector<int64_t>& shape) const {
  const int bins = m_config.fftSize / 2 + 1;
  if (name == kFilterBank && shape == std::vector<int64_t>{1, m_config.features, bins})
    return slaneyMelFilterBank(m_config.features, m_config.fftSize, m_config.sampleRate);
  if (name == kWindow && shape == std::vector<int64_t>{m_config.windowSamples})
    return symmetricHannWindow(m_config.windowSamples);
  const auto found = m_libraryNames.find(name);
  if (found == m_libraryNames.end()) refuseModelFile("it lacks the tensor for " + name);
  const whisper::TensorInfo& tensor = m_weights.info(found->second);
  if (tensor.shape != shape) refuseModelFile("the tensor " + found->second.toStdString() + " has another shape than its config gives");
  if (tensor.type == engine::TensorType::I64)
    refuseModelFile("the tensor " + found->second.toStdString() + " holds integers where weights belong");
  {
    const std::lock_guard lock(m_takenLock);
    if (!m_taken.insert(name).second) throw std::logic_error("the tensor " + name + " was read twice");
  }
  const std::span<const std::byte> bytes =
      m_file->bytes().subspan(static_cast<size_t>(tensor.begin), static_cast<size_t>(tensor.end - tensor.begin));
  m_file->need(bytes);
  engine::Weights values(static_cast<size_t>(tensor.elementCount()));
  if (tensor.type == engine::TensorType::F32) {
    std::memcpy(values.data(), bytes.data(), bytes.size());
  } else {
    // 16-bit values, taken into a buffer of their own where unaligned.
    std::vector<uint16_t> halves(values.size());
    std::memcpy(halves.data(), bytes.data(), halves.size() * sizeof(uint16_t));
    engine::widenHalves(tensor.type, halves.data(), values.size(), values.data());
  }
  m_file->release(bytes);
  return values;
}

}  // namespace brevio::parakeet
