#include "ui/glass/LiquidGlassFields.h"

#include "platform/core/ThreadContext.h"

#include "ui/LedgelineKit/NotchShape.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace brevio::LiquidGlassFields {

namespace {

constexpr int kMinimumSide = 9;
constexpr std::size_t kCacheLimit = 2;
constexpr std::int64_t kUnusedMs = 120000;
constexpr float kFar = 1e12f;

struct Entry {
  Key key;
  std::shared_ptr<const Raw> raw;
  std::int64_t used = 0;       // steady milliseconds, for the sweep
  std::uint64_t touched = 0;   // order of use, for the eviction (ties in time)
};

std::uint64_t nextTouch() {
  static std::uint64_t counter = 0;
  return ++counter;  // under the cache lock
}

std::mutex& cacheLock() {
  static std::mutex lock;
  return lock;
}

std::vector<Entry>& cache() {
  static std::vector<Entry> entries;
  return entries;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Half away from zero, as the outline's radii are rounded.
int roundedRadius(double value) { return int(std::lround(value)); }

float smoothstep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

std::shared_ptr<const Raw> cached(const Key& key) {
  std::lock_guard guard(cacheLock());
  for (Entry& entry : cache()) {
    if (entry.key == key) {
      entry.used = nowMs();
      entry.touched = nextTouch();
      return entry.raw;
    }
  }
  return nullptr;
}

void insert(const Key& key, std::shared_ptr<const Raw> raw) {
  {
    std::lock_guard guard(cacheLock());
    auto& entries = cache();
    std::erase_if(entries, [&key](const Entry& entry) { return entry.key == key; });
    entries.push_back({key, std::move(raw), nowMs(), nextTouch()});
    while (entries.size() > kCacheLimit) {
      const auto oldest = std::min_element(entries.begin(), entries.end(),
                                           [](const Entry& a, const Entry& b) { return a.touched < b.touched; });
      entries.erase(oldest);
    }
  }
  // Each insert schedules its own sweep for when the entry could be stale,
  // on the main loop (bakes run on workers without one).
  if (QCoreApplication* app = QCoreApplication::instance()) {
    postTo(app, [app] { QTimer::singleShot(kUnusedMs, app, [] { sweep(nowMs()); }); });
  }
}

std::vector<std::uint8_t> rasterise(const Key& key) {
  std::vector<std::uint8_t> mask(std::size_t(key.width) * std::size_t(key.height), 0);
  QImage image(mask.data(), key.width, key.height, key.width, QImage::Format_Grayscale8);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shapePath(key), QColor(255, 255, 255));
  return mask;
}

// The squared distance transform of one line of samples (lower envelope of
// parabolas), in place.
void transformLine(float* f, int count, int stride, std::vector<float>& d, std::vector<int>& v, std::vector<float>& z) {
  int k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  for (int q = 1; q < count; ++q) {
    const float fq = f[q * stride];
    float s = ((fq + float(q) * float(q)) - (f[v[k] * stride] + float(v[k]) * float(v[k]))) / (2.0f * float(q - v[k]));
    while (s <= z[k]) {
      --k;
      s = ((fq + float(q) * float(q)) - (f[v[k] * stride] + float(v[k]) * float(v[k]))) / (2.0f * float(q - v[k]));
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kFar;
  }
  k = 0;
  for (int q = 0; q < count; ++q) {
    while (z[k + 1] < float(q)) ++k;
    const float diff = float(q - v[k]);
    d[q] = diff * diff + f[v[k] * stride];
  }
  for (int q = 0; q < count; ++q) f[q * stride] = d[q];
}

// One moving average of 2r + 1 samples over `count` values `stride` apart.
void averageLine(const float* in, float* out, int count, int stride, int radius) {
  const int last = count - 1;
  const float span = float(2 * radius + 1);
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += in[std::clamp(i, 0, last) * stride];
  for (int i = 0; i < count; ++i) {
    out[i * stride] = sum / span;
    sum += in[std::min(i + radius + 1, last) * stride];
    sum -= in[std::max(i - radius, 0) * stride];
  }
}

// The distance to the outline. A floating card's outline runs along the
// picture's own border, where the mask has no outside pixel to measure to;
// the field is taken with a ring of outside pixels around it (for the notch
// everywhere but along the top, which meets the screen's edge), so straight
// edges bend the backdrop like the corners do.
std::vector<float> distanceToOutline(const std::vector<std::uint8_t>& mask, int w, int h, bool floating) {
  const int top = floating ? 1 : 0;
  const int pw = w + 2;
  const int ph = h + top + 1;
  std::vector<std::uint8_t> padded(std::size_t(pw) * std::size_t(ph), 0);
  for (int y = 0; y < h; ++y)
    std::copy_n(mask.begin() + std::ptrdiff_t(y) * w, w, padded.begin() + std::ptrdiff_t(y + top) * pw + 1);
  const std::vector<float> whole = distanceField(padded, pw, ph);
  std::vector<float> dist(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    std::copy_n(whole.begin() + std::ptrdiff_t(y + top) * pw + 1, w, dist.begin() + std::ptrdiff_t(y) * w);
  return dist;
}

}  // namespace

QPainterPath shapePath(const Key& key) {
  const double w = key.width;
  const double h = key.height;
  const double s = key.scale;
  if (key.isFloating) {
    const double r = std::clamp(key.bottomCornerRadius * s, 0.0, std::min(w, h) / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, h), r, r);
    return path;
  }
  const double inset = 0.5 * s;
  QPainterPath path =
      NotchShape{key.topCornerRadius * s, key.bottomCornerRadius * s}.path(QRectF(0, 0, w - 2 * inset, h));
  path.translate(inset, 0);
  return path;
}

std::vector<float> distanceField(const std::vector<std::uint8_t>& mask, int width, int height) {
  const std::size_t n = std::size_t(width) * std::size_t(height);
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = mask[i] >= 128 ? kFar : 0.0f;
  const int longest = std::max(width, height);
  std::vector<float> d(std::size_t(longest) + 1);
  std::vector<int> v(std::size_t(longest) + 1);
  std::vector<float> z(std::size_t(longest) + 2);
  for (int x = 0; x < width; ++x) transformLine(f.data() + x, height, width, d, v, z);
  for (int y = 0; y < height; ++y) transformLine(f.data() + std::size_t(y) * std::size_t(width), width, 1, d, v, z);
  for (float& value : f) value = std::sqrt(value);
  return f;
}

void boxBlur(std::vector<float>& field, int width, int height, int radius) {
  if (height <= 1 || width <= 1 || radius <= 0) return;
  std::vector<float> scratch(field.size());
  for (int round = 0; round < 3; ++round) {
    for (int y = 0; y < height; ++y) {
      const std::size_t row = std::size_t(y) * std::size_t(width);
      averageLine(field.data() + row, scratch.data() + row, width, 1, radius);
    }
    for (int x = 0; x < width; ++x) averageLine(scratch.data() + x, field.data() + x, height, width, radius);
  }
}

void limitSlope(std::vector<float>& amp, const std::vector<float>& dist, const std::vector<float>& corner, int width,
                int height, float slopeFloor) {
  const float k = 1 - slopeFloor;
  static constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  const auto visit = [&](int x, int y) {
    const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
    if (!(corner[i] > 0.001f)) return;
    for (const auto& offset : kNeighbours) {
      const int nx = x + offset[0];
      const int ny = y + offset[1];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      const std::size_t j = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
      if (!(dist[j] < dist[i])) continue;
      const float limit = k / corner[i] * (dist[i] - dist[j]) + amp[j];
      if (amp[i] > limit) amp[i] = limit;
    }
  };
  for (int round = 0; round < 2; ++round) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) visit(x, y);
    for (int y = height - 1; y >= 0; --y)
      for (int x = width - 1; x >= 0; --x) visit(x, y);
  }
}

std::shared_ptr<const Raw> raw(const Key& key, const LiquidGlassLook& look) {
  const int w = key.width;
  const int h = key.height;
  if (w < kMinimumSide || h < kMinimumSide) return nullptr;
  if (std::shared_ptr<const Raw> hit = cached(key)) return hit;

  const std::size_t n = std::size_t(w) * std::size_t(h);
  const float s = float(key.scale);
  const auto at = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
  Raw r;
  r.mask = rasterise(key);
  r.dist = distanceToOutline(r.mask, w, h, key.isFloating);
  r.amp.assign(n, 0);
  r.nx.assign(n, 0);
  r.ny.assign(n, 0);

  const float rimPx = float(look.rim) * s;
  const float ampPx = float(look.strength) * s;
  const float sigma = look.sigma;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = at(x, y);
      const float t = std::clamp(1 - r.dist[i] / rimPx, 0.0f, 1.0f);
      const float u = t - look.peak;
      r.amp[i] = std::exp(-u * u / (2 * sigma * sigma)) * ampPx;
      const float gx = r.dist[at(std::min(x + 1, w - 1), y)] - r.dist[at(std::max(x - 1, 0), y)];
      const float gy = r.dist[at(x, std::min(y + 1, h - 1))] - r.dist[at(x, std::max(y - 1, 0))];
      const float len = std::sqrt(gx * gx + gy * gy);
      if (len > 0.0001f) {
        r.nx[i] = -gx / len;
        r.ny[i] = -gy / len;
      }
    }
  }

  const int r1 = std::max(1, roundedRadius(0.5 * key.scale));
  boxBlur(r.nx, w, h, r1);
  boxBlur(r.ny, w, h, r1);
  for (std::size_t i = 0; i < n; ++i) {
    const float len = std::sqrt(r.nx[i] * r.nx[i] + r.ny[i] * r.ny[i]);
    if (len > 0.0001f) {
      r.nx[i] /= len;
      r.ny[i] /= len;
    } else {
      r.nx[i] = 0;
      r.ny[i] = 0;
    }
  }

  r.kappa.assign(n, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      r.kappa[at(x, y)] = 0.5f * (r.nx[at(std::min(x + 1, w - 1), y)] - r.nx[at(std::max(x - 1, 0), y)]) +
                          0.5f * (r.ny[at(x, std::min(y + 1, h - 1))] - r.ny[at(x, std::max(y - 1, 0))]);
    }
  }
  boxBlur(r.kappa, w, h, std::max(1, roundedRadius(key.scale)));

  std::vector<float> c0(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const float curvature = std::abs(r.kappa[i]);
    if (!(curvature > 0.00001f)) continue;
    const float cap = look.cornerCap / curvature;
    if (r.amp[i] > cap) {
      const float q = (r.amp[i] - cap) / std::max(1.0f, cap) * 0.5f;
      r.amp[i] = cap;
      c0[i] = smoothstep(q);
    }
  }

  std::vector<float> inside(n), weighted(n);
  for (std::size_t i = 0; i < n; ++i) {
    inside[i] = r.mask[i] >= 128 ? 1.0f : 0.0f;
    weighted[i] = inside[i] * c0[i];
  }
  const int r3 = std::max(1, roundedRadius(2.5 * key.scale));
  boxBlur(weighted, w, h, r3);
  boxBlur(inside, w, h, r3);
  r.corner.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (inside[i] > 0.001f) r.corner[i] = std::clamp(weighted[i] / inside[i], 0.0f, 1.0f);

  limitSlope(r.amp, r.dist, r.corner, w, h, look.slopeFloor);

  r.slope.assign(n, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      const int yu = std::max(y - 1, 0), yd = std::min(y + 1, h - 1);
      const std::size_t i = at(x, y);
      r.slope[i] = -((r.amp[at(xr, y)] - r.amp[at(xl, y)]) / float(std::max(1, xr - xl)) * r.nx[i] +
                     (r.amp[at(x, yd)] - r.amp[at(x, yu)]) / float(std::max(1, yd - yu)) * r.ny[i]);
    }
  }

  r.dx.resize(n);
  r.dy.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    r.dx[i] = r.nx[i] * r.amp[i];
    r.dy[i] = r.ny[i] * r.amp[i];
  }
  boxBlur(r.dx, w, h, r1);
  boxBlur(r.dy, w, h, r1);

  auto shared = std::make_shared<const Raw>(std::move(r));
  insert(key, shared);
  return shared;
}

void purgeCache() {
  std::lock_guard guard(cacheLock());
  cache().clear();
}

int cachedCount() {
  std::lock_guard guard(cacheLock());
  return int(cache().size());
}

void sweep(std::int64_t now) {
  std::lock_guard guard(cacheLock());
  std::erase_if(cache(), [now](const Entry& entry) { return now - entry.used >= kUnusedMs; });
}

}  // namespace brevio::LiquidGlassFields
