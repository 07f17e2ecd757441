#include "e2e/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace brevio::e2e {

namespace {

// An area that left the screen between the caller's look and this one is a
// failed picture, not a reason to end the test program.
int ignoreError(Display*, XErrorEvent*) { return 0; }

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

// The cubic convolution kernel with a = -0.6, the sharpness image scalers
// commonly give their "bicubic": crisper edges than a = -0.5 for text.
double cubicWeight(double distance) {
  constexpr double a = -0.6;
  const double d = std::abs(distance);
  if (d < 1) return ((a + 2) * d - (a + 3)) * d * d + 1;
  if (d < 2) return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a;
  return 0;
}

// The four source samples an enlarged sample is made of, and their weights.
struct Taps {
  std::array<int, 4> index{};
  std::array<float, 4> weight{};
};

std::vector<Taps> tapsFor(int sourceLength, int factor) {
  std::vector<Taps> taps(size_t(sourceLength) * size_t(factor));
  for (size_t out = 0; out < taps.size(); ++out) {
    const double centre = (double(out) + 0.5) / factor - 0.5;
    const int first = int(std::floor(centre)) - 1;
    std::array<double, 4> weight{};
    double total = 0;
    for (int k = 0; k < 4; ++k) {
      taps[out].index[size_t(k)] = std::clamp(first + k, 0, sourceLength - 1);
      weight[size_t(k)] = cubicWeight(centre - (first + k));
      total += weight[size_t(k)];
    }
    for (size_t k = 0; k < 4; ++k) taps[out].weight[k] = float(weight[k] / total);
  }
  return taps;
}

}  // namespace

QImage grabScreen(const QString& display, const QRect& area) {
  if (area.isEmpty()) return {};
  Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
  if (!connection) return {};
  const auto formerHandler = XSetErrorHandler(ignoreError);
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
  const int width = colour.width() * factor;
  const int height = colour.height() * factor;
  const std::vector<Taps> across = tapsFor(colour.width(), factor);
  const std::vector<Taps> down = tapsFor(colour.height(), factor);
  // Grey by the television weights, kept unrounded until the end.
  std::vector<float> grey(size_t(colour.width()) * size_t(colour.height()));
  for (int y = 0; y < colour.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
    for (int x = 0; x < colour.width(); ++x)
      grey[size_t(y) * size_t(colour.width()) + size_t(x)] =
          0.299f * float(qRed(row[x])) + 0.587f * float(qGreen(row[x])) + 0.114f * float(qBlue(row[x]));
  }
  // Across first, into a row of wide samples per source row; then down.
  std::vector<float> wide(size_t(width) * size_t(colour.height()));
  for (int y = 0; y < colour.height(); ++y) {
    const float* row = grey.data() + size_t(y) * size_t(colour.width());
    for (int x = 0; x < width; ++x) {
      const Taps& taps = across[size_t(x)];
      float value = 0;
      for (size_t k = 0; k < 4; ++k) value += taps.weight[k] * row[taps.index[k]];
      wide[size_t(y) * size_t(width) + size_t(x)] = value;
    }
  }
  QImage out(width, height, QImage::Format_Grayscale8);
  // No resolution of its own (one dot a metre rounds to none an inch): the
  // recognizer then judges the text's size from the letters, where the
  // screen's nominal 96 dpi, three times enlarged, misleads it.
  out.setDotsPerMeterX(1);
  out.setDotsPerMeterY(1);
  for (int y = 0; y < height; ++y) {
    const Taps& taps = down[size_t(y)];
    std::array<const float*, 4> rows{};
    for (size_t k = 0; k < 4; ++k) rows[k] = wide.data() + size_t(taps.index[k]) * size_t(width);
    uchar* row = out.scanLine(y);
    const auto pull = float(contrast);
    for (int x = 0; x < width; ++x) {
      float value = 0;
      for (size_t k = 0; k < 4; ++k) value += taps.weight[k] * rows[k][x];
      value = (value - 128.0f) * pull + 128.0f;
      row[x] = uchar(std::clamp(value + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace brevio::e2e
