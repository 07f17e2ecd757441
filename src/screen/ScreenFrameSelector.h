#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace brevio {

// A shot shrunk to a 64 x 40 grey thumbnail: cheap enough to compare every
// shot with the last ones before any text is read.
struct ScreenFingerprint {
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 40;
  static constexpr int kCells = kWidth * kHeight;

  std::array<uint8_t, kCells> cells{};

  // The whole image drawn into the thumbnail, aspect ratio not kept; none for
  // a null image.
  static std::optional<ScreenFingerprint> of(const QImage& image);
};

// Decides which shots are worth reading (settled, and different from the last
// one read) and which read shots are worth keeping (new words or a new
// layout, within an hourly cap). Regions that keep moving, such as a video
// tile, are masked out so the rest of the screen can settle.
class ScreenFrameSelector {
 public:
  struct Tuning {
    int cellDelta = 24;
    int motionDelta = 6;
    int volatileWindow = 4;
    int volatileAfter = 3;
    uint8_t volatileHold = 6;
    double minSteadyShare = 0.3;
    double stableBelow = 0.02;
    double candidateAbove = 0.01;
    double structuralAbove = 0.25;
    double textJaccardBelow = 0.8;
    int newTokensAtLeast = 12;
    int maxKeptPerHour = 120;
  };

  enum class Verdict { baseline, unsettled, unchanged, candidate };

  struct TextVerdict {
    enum class Kind { keep, noPending, similar, hourlyCap };
    Kind kind = Kind::noPending;
    bool newText = false;  // for keep: the words were new, not only the layout
  };

  ScreenFrameSelector();
  explicit ScreenFrameSelector(Tuning tuning);

  Verdict observe(const ScreenFingerprint& fingerprint);
  // A candidate that ends without the text test still becomes the reference
  // for the next "unchanged" test.
  void commitExamined();
  TextVerdict judgeText(const QString& text, const QDateTime& at);

  // The share of steady cells whose grey values differ by more than cellDelta.
  double changedShare(const ScreenFingerprint& a, const ScreenFingerprint& b) const;

  const Tuning& tuning() const { return m_tuning; }
  bool isSteady(int cell) const { return m_steady[size_t(cell)]; }

 private:
  Tuning m_tuning;
  std::optional<ScreenFingerprint> m_previous;
  std::array<uint8_t, ScreenFingerprint::kCells> m_history{};
  std::array<uint8_t, ScreenFingerprint::kCells> m_volatileLeft{};
  std::array<bool, ScreenFingerprint::kCells> m_steady{};
  std::optional<ScreenFingerprint> m_pending;
  std::optional<ScreenFingerprint> m_lastExamined;
  std::optional<std::pair<ScreenFingerprint, QSet<QString>>> m_lastKept;
  QList<QDateTime> m_keptTimes;
};

// The lower-cased words of two or more letters or digits in a text.
QSet<QString> screenTextTokens(const QString& text);
// The similarity of two word sets: 1 when both are empty.
double screenTokenJaccard(const QSet<QString>& a, const QSet<QString>& b);

}  // namespace brevio
