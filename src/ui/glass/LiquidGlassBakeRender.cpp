#include "ui/glass/LiquidGlassBakeRender.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace brevio::LiquidGlassBake {

namespace {

constexpr int kGrid = 48;
constexpr double kLightX = -0.6;
constexpr double kLightY = -0.8;
constexpr double kQuarterTurn = 1.5707963;

double luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

double smoothstep(double t) { return t * t * (3 - 2 * t); }

// The backdrop as the refraction pass reads it: bilinear samples with the
// edge pixels repeated beyond the picture.
struct Backdrop {
  const std::uint8_t* bytes;
  int w;
  int h;

  double at(int x, int y, int channel) const { return bytes[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(channel)]; }

  void sample(double X, double Y, double out[3]) const {
    X = std::clamp(X, 0.0, double(w - 1));
    Y = std::clamp(Y, 0.0, double(h - 1));
    const int x0 = int(std::floor(X));
    const int y0 = int(std::floor(Y));
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const double fx = X - x0;
    const double fy = Y - y0;
    for (int c = 0; c < 3; ++c) {
      const double top = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * fx;
      const double bottom = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * fx;
      out[c] = top + (bottom - top) * fy;
    }
  }
};

struct TapSpans {
  double along;  // S_t
  int alongTaps;
  double across;  // S_n
  int acrossTaps;
};

TapSpans tapSpans(float amp, float kappa, float slope) {
  const double a = std::abs(double(kappa) * double(amp) + 1);
  const double st = a <= 1 ? 1 : std::min(a, 12.0);
  double sn = std::abs(1 - double(slope));
  sn = sn <= 1 ? 1 : std::min(sn, 6.0);
  const auto rounded = [](double v) { return int(std::lround(v)); };
  if (rounded(st) <= 1 && rounded(sn) <= 1) return {0, 1, 0, 1};
  return {st, std::clamp(rounded(st), 1, 9), sn, std::clamp(rounded(sn), 1, 3)};
}

void refractRows(const LiquidGlassFields::Key& key, const LiquidGlassFields::Raw& f, const Backdrop& backdrop,
                 const LiquidGlassLook& look, int margin, int rowBegin, int rowEnd, std::uint8_t* out) {
  const int W = key.width;
  const int H = key.height;
  const double magnify = look.magnify;
  for (int y = rowBegin; y < rowEnd; ++y) {
    for (int x = 0; x < W; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(W) + std::size_t(x);
      const double xm = (x - W / 2.0) / magnify + W / 2.0;
      const double ym = (y - H / 2.0) / magnify + H / 2.0;
      const double nx = f.nx[i];
      const double ny = f.ny[i];
      const double dx = f.dx[i];
      const double dy = f.dy[i];
      const TapSpans spans = tapSpans(f.amp[i], f.kappa[i], f.slope[i]);
      const double split = double(look.chromaSpread) * (1 - double(f.corner[i]));
      const auto channelMeans = [&](double factor, double sums[3]) {
        sums[0] = sums[1] = sums[2] = 0;
        for (int k = 0; k < spans.alongTaps; ++k) {
          const double u = ((k + 0.5) / spans.alongTaps - 0.5) * spans.along;
          for (int l = 0; l < spans.acrossTaps; ++l) {
            const double v = ((l + 0.5) / spans.acrossTaps - 0.5) * spans.across;
            const double X = xm + factor * dx + v * nx - u * ny + margin;
            const double Y = ym + factor * dy + u * nx + v * ny + margin;
            double value[3];
            backdrop.sample(X, Y, value);
            for (int c = 0; c < 3; ++c) sums[c] += value[c];
          }
        }
        const double taps = spans.alongTaps * spans.acrossTaps;
        for (int c = 0; c < 3; ++c) sums[c] /= taps;
      };
      double rgb[3];
      if (split < 0.001) {
        channelMeans(1, rgb);
      } else {
        double red[3], green[3], blue[3];
        channelMeans(1 - split, red);
        channelMeans(1, green);
        channelMeans(1 + split, blue);
        rgb[0] = red[0];
        rgb[1] = green[1];
        rgb[2] = blue[2];
      }
      const double l = luminance(rgb[0], rgb[1], rgb[2]);
      std::uint8_t* pixel = out + i * 4;
      for (int c = 0; c < 3; ++c)
        pixel[c] = std::uint8_t(std::clamp(l + (rgb[c] - l) * double(look.saturation), 0.0, 255.0));
      pixel[3] = 255;
    }
  }
}

// One running-sum box blur over `count` bytes `stride` apart (colour only).
void blurLine(std::uint8_t* data, int count, std::size_t stride, int radius, std::vector<int>& scratch) {
  const int last = count - 1;
  const int span = 2 * radius + 1;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < count; ++i) scratch[std::size_t(i)] = data[std::size_t(i) * stride + std::size_t(c)];
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += scratch[std::size_t(std::clamp(i, 0, last))];
    for (int i = 0; i < count; ++i) {
      data[std::size_t(i) * stride + std::size_t(c)] = std::uint8_t(sum / span);
      sum += scratch[std::size_t(std::min(i + radius + 1, last))];
      sum -= scratch[std::size_t(std::max(i - radius, 0))];
    }
  }
}

void frost(std::vector<std::uint8_t>& pixels, int W, int H, int radius) {
  std::vector<int> scratch(std::size_t(std::max(W, H)));
  for (int round = 0; round < 3; ++round) {
    for (int y = 0; y < H; ++y) blurLine(pixels.data() + std::size_t(y) * std::size_t(W) * 4, W, 4, radius, scratch);
    for (int x = 0; x < W; ++x) blurLine(pixels.data() + std::size_t(x) * 4, H, std::size_t(W) * 4, radius, scratch);
  }
}

// The mean colour of the unrefracted backdrop over a 7 × 7 block, clipped
// to the picture; white when nothing of it lies inside.
void localMean(const RgbaBytes& backdrop, int cx, int cy, double out[3]) {
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (int y = std::max(cy - 3, 0); y <= std::min(cy + 3, backdrop.height - 1); ++y) {
    for (int x = std::max(cx - 3, 0); x <= std::min(cx + 3, backdrop.width - 1); ++x) {
      const std::uint8_t* p = backdrop.bytes.data() + (std::size_t(y) * std::size_t(backdrop.width) + std::size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++count;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = count ? sum[c] / count : 255;
}

}  // namespace

std::optional<RgbaBytes> rgbaBytes(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (converted.isNull()) return std::nullopt;
  RgbaBytes result;
  result.width = converted.width();
  result.height = converted.height();
  const std::size_t rowBytes = std::size_t(result.width) * 4;
  result.bytes.resize(rowBytes * std::size_t(result.height));
  for (int y = 0; y < result.height; ++y)
    std::memcpy(result.bytes.data() + std::size_t(y) * rowBytes, converted.constScanLine(y), rowBytes);
  return result;
}

double backdropBusyness(const RgbaBytes& backdrop, int m) {
  const int w = backdrop.width;
  const int h = backdrop.height;
  const int x0 = std::min(w - 1, std::max(m, 0));
  const int x1 = std::max(w - m, x0 + 1);
  const int y0 = std::min(h - 1, std::max(m, 0));
  const int y1 = std::max(h - m, y0 + 1);
  const int cw = x1 - x0;
  const int ch = y1 - y0;
  if (cw < 5 || ch < 5) return 0;
  std::vector<double> sums(kGrid * kGrid, 0);
  std::vector<int> counts(kGrid * kGrid, 0);
  for (int y = y0; y < y1 && y < h; ++y) {
    const int row = std::min((y - y0) * kGrid / ch, kGrid - 1);
    for (int x = x0; x < x1 && x < w; ++x) {
      const int column = std::min((x - x0) * kGrid / cw, kGrid - 1);
      const std::uint8_t* p = backdrop.bytes.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
      sums[std::size_t(row * kGrid + column)] += luminance(p[0], p[1], p[2]);
      ++counts[std::size_t(row * kGrid + column)];
    }
  }
  std::vector<double> cells(kGrid * kGrid, 0);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = counts[i] ? sums[i] / counts[i] / 255 : 0;
  double total = 0;
  for (int row = 0; row < kGrid; ++row) {
    for (int column = 0; column < kGrid; ++column) {
      const double cell = cells[std::size_t(row * kGrid + column)];
      if (column + 1 < kGrid) total += std::abs(cell - cells[std::size_t(row * kGrid + column + 1)]);
      if (row + 1 < kGrid) total += std::abs(cell - cells[std::size_t((row + 1) * kGrid + column)]);
    }
  }
  return total / (2.0 * kGrid * (kGrid - 1));
}

double flatWeight(double b, float flatLow, float flatHigh) {
  if (flatLow < flatHigh) {
    if (b <= flatLow) return 1;
    if (b >= flatHigh) return 0;
    return 1 - smoothstep((b - flatLow) / (double(flatHigh) - double(flatLow)));
  }
  return b <= flatLow ? 1 : 0;
}

int frostRadius(const LiquidGlassLook& look, double scale) { return int(std::lround(look.frost * scale)); }

int marginPixels(double padding, double scale) { return int(std::lround(padding * scale)); }

ComposeConstants composeConstants(const LiquidGlassFields::Key& key, const LiquidGlassLook& look, double flat) {
  const double s = key.scale;
  ComposeConstants k;
  k.rimWidth = look.rim * s;
  k.edgeLineWidth = std::max(1.0, 0.08 * k.rimWidth);
  const double washed = double(look.wash) - double(look.flatWashRelief) * flat;
  k.keep = washed < 1 ? 1 - std::max(washed, 0.0) : 0;
  k.sheenGain = 1 - double(look.flatSheenHandover) * flat;
  k.flatRimStrength = double(look.flatRimStrength) * flat;
  k.flatRimWidth = std::max(1.0, look.flatRimWidth * s);
  k.bottomRadius = std::max(1.0, key.bottomCornerRadius * s);
  k.quarterArc = kQuarterTurn * k.bottomRadius;
  k.fadeLead = -(look.flatCornerFadeLead * s) / k.quarterArc;
  k.fadeEnd = std::max(double(look.flatCornerFadePortion), k.fadeLead + 0.001);
  return k;
}

std::optional<QImage> render(const LiquidGlassFields::Key& key, const QImage& backdropImage,
                             const LiquidGlassLook& look, double padding) {
  const int W = key.width;
  const int H = key.height;
  if (W < 9 || H < 9) return std::nullopt;
  const std::shared_ptr<const LiquidGlassFields::Raw> fields = LiquidGlassFields::raw(key, look);
  if (!fields) return std::nullopt;
  const std::optional<RgbaBytes> backdrop = rgbaBytes(backdropImage);
  if (!backdrop) return std::nullopt;
  const double s = key.scale;
  const int m = marginPixels(padding, s);
  const std::size_t n = std::size_t(W) * std::size_t(H);

  // Refraction: every pixel, glass or not (the frost carries the outside in).
  std::vector<std::uint8_t> refracted(n * 4, 0);
  const Backdrop sampler{backdrop->bytes.data(), backdrop->width, backdrop->height};
  const int workers = std::clamp(QThread::idealThreadCount(), 1, H);
  const int rowsEach = (H + workers - 1) / workers;
  {
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i) {
      const int begin = i * rowsEach;
      const int end = std::min(begin + rowsEach, H);
      if (begin >= end) break;
      threads.emplace_back(refractRows, std::cref(key), std::cref(*fields), std::cref(sampler), std::cref(look), m,
                           begin, end, refracted.data());
    }
    for (std::thread& thread : threads) thread.join();
  }

  const int r = frostRadius(look, s);
  if (r >= 1) frost(refracted, W, H, r);

  const double F = flatWeight(backdropBusyness(*backdrop, m), look.flatLow, look.flatHigh);
  const ComposeConstants k = composeConstants(key, look, F);
  const double lightLength = std::hypot(kLightX, kLightY);
  const double lx = kLightX / lightLength;
  const double ly = kLightY / lightLength;
  const double sigma2 = 2.0 * double(look.sigma) * double(look.sigma);

  QImage output(W, H, QImage::Format_RGBA8888_Premultiplied);
  if (output.isNull()) return std::nullopt;
  output.fill(Qt::transparent);
  for (int y = 0; y < H; ++y) {
    std::uint8_t* row = output.scanLine(y);
    for (int x = 0; x < W; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(W) + std::size_t(x);
      if (fields->mask[i] < 128) continue;
      const double d = fields->dist[i];
      const double nx = fields->nx[i];
      const double ny = fields->ny[i];
      const double corner = fields->corner[i];
      double c[3];
      for (int ch = 0; ch < 3; ++ch) c[ch] = refracted[i * 4 + std::size_t(ch)] * k.keep;

      const double band = std::clamp(1 - d / k.rimWidth, 0.0, 1.0) - double(look.peak);
      const double rho = std::exp(-band * band / sigma2);
      const double edge = std::exp(-(d / k.edgeLineWidth) * (d / k.edgeLineWidth));
      const double lit = std::max(nx * lx + ny * ly, 0.0);
      const double up = std::max(-ny, 0.0);
      const double down = std::max(ny, 0.0);
      const double sheen = 255 * k.sheenGain * (1 - corner) *
                           (rho * double(look.sideGleam) * lit * lit +
                            edge * (double(look.crescentTop) * up * up * up -
                                    double(look.crescentBottom) * down * down * down) +
                            edge * double(look.fresnel) * (0.45 + 0.55 * lit));
      for (double& channel : c) channel = std::clamp(channel + sheen, 0.0, 255.0);

      if (k.flatRimStrength > 0) {
        double along;
        if (y >= H - k.bottomRadius)
          along = std::atan2(std::max(ny, 0.0), std::max(std::abs(nx), 0.000001)) / kQuarterTurn;
        else
          along = (y - (H - k.bottomRadius)) / k.quarterArc;
        double fade = -1;
        if (along <= k.fadeLead)
          fade = 1;
        else if (along < k.fadeEnd)
          fade = 1 - smoothstep((along - k.fadeLead) / (k.fadeEnd - k.fadeLead));
        if (fade > 0) {
          const double reach = d / k.flatRimWidth;
          const double alpha =
              fade * k.flatRimStrength * std::exp(-reach * reach) * (1 + corner * double(look.flatRimCornerGain));
          if (alpha > 0.001) {
            double mean[3];
            localMean(*backdrop, x + m, y + m, mean);
            const double l = luminance(mean[0], mean[1], mean[2]);
            for (int ch = 0; ch < 3; ++ch) {
              const double desaturated = mean[ch] + (l - mean[ch]) * double(look.flatRimDesat);
              const double target = desaturated + (255 - desaturated) * double(look.flatRimLift);
              c[ch] += (target - c[ch]) * alpha;
            }
          }
        }
      }
      std::uint8_t* pixel = row + std::size_t(x) * 4;
      for (int ch = 0; ch < 3; ++ch) pixel[ch] = std::uint8_t(std::clamp(c[ch], 0.0, 255.0));
      pixel[3] = 255;
    }
  }
  return output;
}

}  // namespace brevio::LiquidGlassBake
