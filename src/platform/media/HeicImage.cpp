#include "platform/media/HeicImage.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace brevio {
namespace {

// A picture larger than this is refused before decoding: a stored frame is
// at most 2560 pixels wide, and a forged header must not allocate gigabytes.
constexpr int kMaxSide = 16384;

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderFree {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageFree {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HandleFree {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

heif_error appendTo(heif_context*, const void* data, size_t size, void* target) {
  static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

std::optional<QByteArray> encodeHeic(const QImage& image, double quality) {
  if (image.isNull()) return std::nullopt;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return std::nullopt;
  heif_encoder* rawEncoder = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
    return std::nullopt;
  std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
  heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(quality * 100 + 0.5), 0, 100));
  heif_image* rawImage = nullptr;
  if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage).code !=
      heif_error_Ok)
    return std::nullopt;
  std::unique_ptr<heif_image, ImageFree> picture(rawImage);
  if (heif_image_add_plane(picture.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8).code !=
      heif_error_Ok)
    return std::nullopt;
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
  if (!plane) return std::nullopt;
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
  if (heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
    return std::nullopt;
  QByteArray bytes;
  heif_writer writer{1, appendTo};
  if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok || bytes.isEmpty()) return std::nullopt;
  return bytes;
}

bool looksLikeHeif(const QByteArray& head) {
  if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
  const QByteArray brand = head.mid(8, 4);
  return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" ||
         brand == "heis" || brand == "hevc" || brand == "hevx";
}

QImage decodeHeic(const QByteArray& bytes) {
  if (!looksLikeHeif(bytes)) return {};
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return {};
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
          .code != heif_error_Ok)
    return {};
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return {};
  std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};
  heif_image* rawImage = nullptr;
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
      heif_error_Ok)
    return {};
  std::unique_ptr<heif_image, ImageFree> picture(rawImage);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
  const int decodedWidth = heif_image_get_width(picture.get(), heif_channel_interleaved);
  const int decodedHeight = heif_image_get_height(picture.get(), heif_channel_interleaved);
  if (!plane || decodedWidth <= 0 || decodedHeight <= 0 || decodedWidth > kMaxSide || decodedHeight > kMaxSide)
    return {};
  QImage image(decodedWidth, decodedHeight, QImage::Format_RGB888);
  if (image.isNull()) return {};
  for (int y = 0; y < decodedHeight; ++y)
    std::memcpy(image.scanLine(y), plane + qsizetype(y) * stride, size_t(decodedWidth) * 3);
  return image;
}

QImage readPicture(const QString& path, std::optional<QSize> coverAtLeast) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.peek(16);
  QImage image;
  if (looksLikeHeif(head)) {
    image = decodeHeic(file.readAll());
  } else {
    file.close();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (coverAtLeast && full.isValid() && full.width() > coverAtLeast->width() &&
        full.height() > coverAtLeast->height())
      reader.setScaledSize(full.scaled(*coverAtLeast, Qt::KeepAspectRatioByExpanding));
    return reader.read();
  }
  if (!image.isNull() && coverAtLeast && image.width() > coverAtLeast->width() &&
      image.height() > coverAtLeast->height())
    image = image.scaled(image.size().scaled(*coverAtLeast, Qt::KeepAspectRatioByExpanding), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  return image;
}

}  // namespace brevio
