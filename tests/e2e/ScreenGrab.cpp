#include "e2e/ScreenGrab.h"

#include "e2e/XShapes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>

namespace brevio::e2e {

namespace {

int channelShift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

QImage imageOf(XImage* image) {
  QImage out(image->width, image->height, QImage::Format_RGB32);
  // The usual true-colour screen already holds its pixels as Qt does.
  if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
      image->green_mask == 0xff00 && image->blue_mask == 0xff) {
    for (int y = 0; y < image->height; ++y) {
      const auto* source = reinterpret_cast<const quint32*>(image->data + qsizetype(y) * image->bytes_per_line);
      auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < image->width; ++x) row[x] = 0xff000000u | source[x];
    }
    return out;
  }
  const int redShift = channelShift(image->red_mask);
  const int greenShift = channelShift(image->green_mask);
  const int blueShift = channelShift(image->blue_mask);
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x] = qRgb(int((pixel & image->red_mask) >> redShift), int((pixel & image->green_mask) >> greenShift),
                    int((pixel & image->blue_mask) >> blueShift));
    }
  }
  return out;
}

// Greys pulled apart around the middle, in the fixed-point steps of the
// converter's "eq" filter, which the faint readings were tuned on.
void raiseContrast(QImage& grey, double contrast) {
  const int gain = int(contrast * 256 * 16);
  const int offset = (100 * 511) / 200 - 128 - gain / 32;
  std::array<uchar, 256> table{};
  for (int level = 0; level < 256; ++level) table[size_t(level)] = uchar(std::clamp(((level * gain) >> 12) + offset, 0, 255));
  for (int y = 0; y < grey.height(); ++y) {
    uchar* row = grey.scanLine(y);
    for (int x = 0; x < grey.width(); ++x) row[x] = table[row[x]];
  }
}

}  // namespace

QImage grabScreen(const QString& display, const QRect& area) {
  if (area.isEmpty()) return {};
  Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
  if (!connection) return {};
  const auto formerHandler = XSetErrorHandler(ignoreXErrors);
  XImage* image = XGetImage(connection, DefaultRootWindow(connection), area.x(), area.y(), unsigned(area.width()),
                            unsigned(area.height()), AllPlanes, ZPixmap);
  XSync(connection, False);
  XSetErrorHandler(formerHandler);
  QImage grabbed;
  if (image) {
    grabbed = imageOf(image);
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return grabbed;
}

QImage enlargedForReading(const QImage& capture, int factor, double contrast) {
  const QImage colour = capture.convertToFormat(QImage::Format_RGB32);
  QImage out(colour.width() * factor, colour.height() * factor, QImage::Format_Grayscale8);
  if (colour.isNull() || out.isNull()) return {};
  // The tests' readings were tuned on this scaler's bicubic enlargement to
  // grey: by the same library the recognizer sees the same pixels.
  SwsContext* scaler = sws_getContext(colour.width(), colour.height(), AV_PIX_FMT_BGR0, out.width(), out.height(),
                                      AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler) return {};
  const uint8_t* source[4] = {colour.constBits(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {int(colour.bytesPerLine()), 0, 0, 0};
  uint8_t* target[4] = {out.bits(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
  sws_scale(scaler, source, sourceStride, 0, colour.height(), target, targetStride);
  sws_freeContext(scaler);
  if (contrast != 1.0) raiseContrast(out, contrast);
  return out;
}

}  // namespace brevio::e2e
