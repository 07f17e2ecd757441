#include "ui/ConfettiBurst.h"

#include "platform/core/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brevio {
namespace {

using namespace std::chrono_literals;

bool samePieces(const QList<ConfettiBurst::Piece>& a, const QList<ConfettiBurst::Piece>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].angle != b[i].angle || a[i].spin != b[i].spin || a[i].take != b[i].take ||
        a[i].shape != b[i].shape)
      return false;
  }
  return true;
}

TEST(ConfettiBurst, PiecesAreDeterminedBySeedAndCount) {
  constexpr quint64 seed = 0x3f1a7d29e4cULL;
  const QList<ConfettiBurst::Piece> first = ConfettiBurst::makePieces(460, seed);
  ASSERT_EQ(first.size(), 460);
  EXPECT_TRUE(samePieces(first, ConfettiBurst::makePieces(460, seed)));
  EXPECT_FALSE(samePieces(first, ConfettiBurst::makePieces(460, seed + 1)));
  // Each piece uses only its own six draws: a shorter burst is a prefix.
  EXPECT_TRUE(samePieces(first.mid(0, 17), ConfettiBurst::makePieces(17, seed)));
  EXPECT_TRUE(ConfettiBurst::makePieces(0, seed).isEmpty());
  EXPECT_TRUE(ConfettiBurst::makePieces(-3, seed).isEmpty());
}

TEST(ConfettiBurst, FirstPieceFollowsTheSplitMixStream) {
  // SplitMix64 from state 0 starts with these outputs.
  const quint64 draws[] = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL,
                           0xf88bb8a8724c81ecULL, 0x1b39896a51a8749bULL, 0x53cb9f0c747ea2eaULL};
  auto unit = [](quint64 d) { return double(d >> 11) * 0x1.0p-53; };
  const ConfettiBurst::Piece piece = ConfettiBurst::makePieces(1, 0).front();
  const double theta = unit(draws[0]) * 2 * std::numbers::pi;
  const double speed = 600 + unit(draws[1]) * 800;
  EXPECT_DOUBLE_EQ(piece.angle, unit(draws[2]) * 2 * std::numbers::pi);
  EXPECT_DOUBLE_EQ(piece.spin, -11 + unit(draws[3]) * 22);
  EXPECT_DOUBLE_EQ(piece.take, 0.55 + unit(draws[4]) * 0.45);
  const bool rectangle = unit(draws[5]) < 0.65;
  EXPECT_EQ(piece.shape.boundingRect(), rectangle ? QRectF(-1.5, -2.5, 3, 5) : QRectF(-1.25, -1.25, 2.5, 2.5));

  // Path: recorded before each step; gravity 800, drag 6 % per frame.
  ASSERT_EQ(piece.path.size(), ConfettiBurst::frameCount);
  EXPECT_EQ(piece.path[0], QPointF(0, 0));
  double vx = std::cos(theta) * speed;
  double vy = std::sin(theta) * speed - 300;
  vy += 800.0 / 60.0;
  vx *= 0.94;
  vy *= 0.94;
  EXPECT_NEAR(piece.path[1].x(), vx / 60.0, 1e-9);
  EXPECT_NEAR(piece.path[1].y(), vy / 60.0, 1e-9);
}

TEST(ConfettiBurst, FramesFadeAndStop) {
  const QList<ConfettiBurst::Piece> pieces = ConfettiBurst::makePieces(50, 7);
  const QSizeF canvas(400, 300);
  const QList<ConfettiBurst::DrawnPiece> start = ConfettiBurst::frame(pieces, 0, canvas, false);
  ASSERT_EQ(start.size(), 50);
  for (const auto& p : start) EXPECT_EQ(p.position, QPointF(200, 150));
  EXPECT_DOUBLE_EQ(ConfettiBurst::fadeAt(0.9), 1.0);
  EXPECT_NEAR(ConfettiBurst::fadeAt(1.25), 0.5, 1e-12);
  EXPECT_TRUE(ConfettiBurst::frame(pieces, 1.6, canvas, false).isEmpty());
  EXPECT_TRUE(ConfettiBurst::frame(pieces, 5, canvas, false).isEmpty());
  EXPECT_TRUE(ConfettiBurst::frame(pieces, -0.01, canvas, false).isEmpty());
  EXPECT_TRUE(ConfettiBurst::frame({}, 0.5, canvas, false).isEmpty());
  // Frames step at 60 per second from the recorded path.
  const auto late = ConfettiBurst::frame(pieces, 1.59, canvas, false);
  EXPECT_EQ(late[3].position, pieces[3].path[95] + QPointF(200, 150));
  const auto early = ConfettiBurst::frame(pieces, 0.5, canvas, false);
  EXPECT_EQ(early[3].position, pieces[3].path[30] + QPointF(200, 150));
}

TEST(ConfettiBurst, GreysFollowTheAppearance) {
  const QList<ConfettiBurst::Piece> pieces = ConfettiBurst::makePieces(300, 99);
  for (double t : {0.0, 0.3, 0.77, 1.2}) {
    for (const auto& p : ConfettiBurst::frame(pieces, t, QSizeF(10, 10), false)) {
      EXPECT_GE(p.grey, 0.14);
      EXPECT_LT(p.grey, 0.90);
    }
    for (const auto& p : ConfettiBurst::frame(pieces, t, QSizeF(10, 10), true)) {
      EXPECT_GE(p.grey, 0.45);
      EXPECT_LT(p.grey, 1.0);
    }
  }
}

TEST(ConfettiBurst, EachShowingRestartsTheSameBurst) {
  ScopedVirtualClock clock;
  ConfettiBurst burst(20, 42);
  burst.resize(200, 200);
  EXPECT_TRUE(burst.pieces().isEmpty());
  burst.show();
  EXPECT_EQ(burst.pieces().size(), 20);
  clock->advance(1000ms);
  EXPECT_NEAR(burst.elapsed(), 1.0, 1e-9);
  const QList<ConfettiBurst::Piece> before = burst.pieces();
  burst.hide();
  burst.show();
  EXPECT_NEAR(burst.elapsed(), 0.0, 1e-9);
  EXPECT_TRUE(samePieces(before, burst.pieces()));
  // Once the burst is over the frames stop.
  EXPECT_EQ(clock->pendingTimerCount(), 1);
  clock->advance(1700ms);
  EXPECT_EQ(clock->pendingTimerCount(), 0);
  burst.hide();
}

}  // namespace
}  // namespace brevio
