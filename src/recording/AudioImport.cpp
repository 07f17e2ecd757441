#include "recording/AudioImport.h"

#include "recording/CafFile.h"
#include "recording/FfmpegInput.h"
#include "recording/RecordingName.h"

#include "platform/core/Clock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>


#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace brevio::AudioImport {

using namespace ffmpeg;

namespace {

constexpr int kTargetRate = kMonoRate;
constexpr int64_t kFingerprintBytes = 1'048'576;
// Decoding stops here even when the header claimed a shorter file.
constexpr int64_t kMaximumFrames = int64_t((kMaximumSeconds + 1) * kTargetRate);

bool isProtected(const AVStream* stream) {
  const uint32_t tag = stream->codecpar->codec_tag;
  if (tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i') || tag == MKTAG('e', 'n', 'c', 'a') ||
      tag == MKTAG('e', 'n', 'c', 'v'))
    return true;
  return av_stream_get_side_data(stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) != nullptr;
}

std::optional<QDateTime> metadataDate(const AVDictionary* metadata) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, "creation_time", nullptr, 0);
  if (!entry || !entry->value) return std::nullopt;
  QDateTime date = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODateWithMs);
  if (!date.isValid()) date = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date;
}

// Writes decoded audio into the track and reports each new whole percent.
class TrackSink {
 public:
  TrackSink(CafWriter& writer, double duration, const std::function<void(double)>& progress)
      : m_writer(writer), m_expected(std::max(duration * kTargetRate, 1.0)), m_progress(progress) {}

  void write(const std::vector<float>& samples) {
    if (samples.empty()) return;
    if (m_written + int64_t(samples.size()) > kMaximumFrames) throw Error(Failure::tooLong);
    if (!m_writer.append(samples)) throw Error(Failure::unreadable);
    m_written += int64_t(samples.size());
    const int percent = int(std::min(double(m_written) / m_expected * 100.0, 100.0));
    if (percent != m_lastPercent) {
      m_lastPercent = percent;
      if (m_progress) m_progress(percent / 100.0);
    }
  }

  int64_t written() const { return m_written; }

 private:
  CafWriter& m_writer;
  double m_expected;
  const std::function<void(double)>& m_progress;
  int64_t m_written = 0;
  int m_lastPercent = -1;
};

}  // namespace

QString message(Failure failure) {
  switch (failure) {
    case Failure::unsupported:
      return QStringLiteral("This file type can't be imported. Use m4a, mp3, wav, aiff, flac, mp4 or mov.");
    case Failure::noAudio:
      return QStringLiteral("This file has no audio track.");
    case Failure::copyProtected:
      return QStringLiteral("This file is copy-protected, so Tavlin can't read it.");
    case Failure::tooShort:
      return QStringLiteral("This recording is shorter than a second.");
    case Failure::tooLong:
      return QStringLiteral("This recording is longer than 4 hours. Split it and import the parts.");
    case Failure::unreadable:
      break;
  }
  return QStringLiteral("Tavlin couldn't read this file.");
}

Error::Error(Failure failure) : m_failure(failure), m_what(AudioImport::message(failure).toUtf8()) {}

bool isSupported(const QString& file) {
  // The system's type database may know no type for Core Audio files:
  // they are known by their first bytes.
  if (startsAsCoreAudioFile(file)) return true;
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix.isEmpty()) return false;
  static const QMimeDatabase database;
  const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + suffix);
  for (const QMimeType& type : types) {
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    for (const QString& name : names) {
      if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))) return true;
    }
  }
  return false;
}

bool startsAsCoreAudioFile(const QString& file) {
  // Only a regular file is opened: a named pipe would block the reader.
  if (!QFileInfo(file).isFile()) return false;
  QFile input(file);
  return input.open(QIODevice::ReadOnly) && input.read(4) == QByteArrayLiteral("caff");
}

Asset makeAsset(const QString& file) { return Asset{file, startsAsCoreAudioFile(file)}; }

namespace {

// The kinds the refusal names ("m4a, mp3, wav, aiff, flac, mp4 or mov").
bool namedAsImportable(const QString& file) {
  static const QStringList kKinds = {QStringLiteral("m4a"), QStringLiteral("mp3"),  QStringLiteral("wav"),
                                     QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("flac"),
                                     QStringLiteral("mp4"), QStringLiteral("mov")};
  return kKinds.contains(QFileInfo(file).suffix().toLower());
}

}  // namespace

Inspection inspect(const QString& file) {
  if (!isSupported(file)) throw Error(Failure::unsupported);
  const QFileInfo info(file);
  if (!info.isFile()) throw Error(Failure::unsupported);
  if (info.size() > kMaximumFileBytes) throw Error(Failure::tooLong);

  const Asset asset = makeAsset(file);
  // A file named as one of the kinds we import that does not open is
  // damaged, not of another type.
  const Input input = openInput(asset.path, asset.forceCaf);
  if (!input) throw Error(namedAsImportable(file) ? Failure::unreadable : Failure::unsupported);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (isProtected(input->streams[i])) throw Error(Failure::copyProtected);
  }
  const int audio = firstAudioStream(input.get());
  if (audio < 0) throw Error(Failure::noAudio);
  const AVStream* stream = input->streams[audio];
  if (!avcodec_find_decoder(stream->codecpar->codec_id)) throw Error(Failure::unsupported);

  const double seconds = durationSeconds(input.get(), stream);
  if (!std::isfinite(seconds) || seconds < kMinimumSeconds) throw Error(Failure::tooShort);
  if (seconds > kMaximumSeconds) throw Error(Failure::tooLong);

  return Inspection{asset, audio, seconds, recordingDate(file, asset)};
}

QDateTime recordingDate(const QString& file, const Asset& asset) {
  if (const Input input = openInput(asset.path, asset.forceCaf)) {
    if (auto date = metadataDate(input->metadata)) return *date;
  }
  const QFileInfo info(file);
  if (const QDateTime born = info.birthTime(); born.isValid()) return born;
  if (const QDateTime modified = info.lastModified(); modified.isValid()) return modified;
  return Clock::shared().now();
}

QString importIdentifier(const QDateTime& date) {
  const QString tail = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
  return recordingStamp(date) + QStringLiteral("-import-") + tail;
}

std::optional<QString> fingerprint(const QString& file) {
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray head = input.read(kFingerprintBytes);
  const qint64 size = input.size();
  input.close();
  if (head.isEmpty() || size <= 0) return std::nullopt;
  const QByteArray digest = QCryptographicHash::hash(head, QCryptographicHash::Sha256).left(12);
  return QString::fromLatin1(digest.toHex()) + QLatin1Char('-') + QString::number(size);
}

int64_t decode(const Inspection& inspection, const QString& folder, const std::function<void(double)>& progress,
               const CancellationToken& cancellation) {
  const Input input = openInput(inspection.asset.path, inspection.asset.forceCaf);
  if (!input || inspection.audioStream < 0 || inspection.audioStream >= int(input->nb_streams))
    throw Error(Failure::unreadable);
  const AVStream* stream = input->streams[inspection.audioStream];
  const Codec codec = openDecoder(stream);
  if (!codec) throw Error(Failure::unreadable);

  const std::unique_ptr<CafWriter> track = CafWriter::create(folder + QStringLiteral("/mix.caf"));
  if (!track) throw Error(Failure::unreadable);

  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) throw Error(Failure::unreadable);
  MonoResampler resampler;
  TrackSink sink(*track, inspection.duration, progress);
  std::vector<float> converted;

  const auto receiveFrames = [&] {
    while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
      // A frame the resampler cannot take (a broken layout) is skipped, as a
      // damaged packet is.
      if (resampler.convert(frame.get(), &converted)) sink.write(converted);
      av_frame_unref(frame.get());
    }
  };

  while (true) {
    if (cancellation.isCancelled()) throw Cancelled();
    const int read = av_read_frame(input.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) throw Error(Failure::unreadable);
    if (packet->stream_index == inspection.audioStream) {
      // A damaged packet is refused by the decoder and dropped; the rest of
      // the file still decodes.
      avcodec_send_packet(codec.get(), packet.get());
      receiveFrames();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(codec.get(), nullptr);
  receiveFrames();
  if (resampler.flush(&converted)) sink.write(converted);
  track->close();

  if (sink.written() == 0) throw Error(Failure::noAudio);
  if (sink.written() < kMinimumFrames) throw Error(Failure::tooShort);
  return sink.written();
}

std::optional<Loudness> windowLoudness(const QString& file, int count, int window) {
  if (count <= 0 || !isSupported(file)) return std::nullopt;
  const Asset asset = makeAsset(file);
  const Input input = openInput(asset.path, asset.forceCaf);
  if (!input) return std::nullopt;
  const int streamIndex = firstAudioStream(input.get());
  if (streamIndex < 0) return std::nullopt;
  const AVStream* stream = input->streams[streamIndex];
  const double seconds = durationSeconds(input.get(), stream);
  if (!(seconds > 0)) return std::nullopt;
  const Codec codec = openDecoder(stream);
  if (!codec) return std::nullopt;
  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) return std::nullopt;

  Loudness loudness;
  loudness.seconds = seconds;
  MonoResampler resampler;
  std::vector<float> converted;
  for (int i = 0; i < count; ++i) {
    const double at = seconds * double(i) / double(count);
    const int64_t target = av_rescale_q(int64_t(at * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, stream->time_base);
    avcodec_flush_buffers(codec.get());
    std::vector<float> gathered;
    if (av_seek_frame(input.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      // A few packets past the seek point are enough for one window.
      for (int packets = 0; packets < 64 && int(gathered.size()) < window; ++packets) {
        if (av_read_frame(input.get(), packet.get()) < 0) break;
        if (packet->stream_index == streamIndex && avcodec_send_packet(codec.get(), packet.get()) >= 0) {
          while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (resampler.convert(frame.get(), &converted)) gathered.insert(gathered.end(), converted.begin(), converted.end());
            av_frame_unref(frame.get());
          }
        }
        av_packet_unref(packet.get());
      }
    }
    const size_t used = std::min(gathered.size(), size_t(window));
    double sum = 0;
    for (size_t k = 0; k < used; ++k) sum += double(gathered[k]) * double(gathered[k]);
    loudness.rms << (used ? std::sqrt(sum / double(used)) : 0.0);
  }
  return loudness;
}

}  // namespace brevio::AudioImport
