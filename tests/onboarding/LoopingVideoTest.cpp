#include "onboarding/announce/AnnounceModal.h"
#include "onboarding/announce/LoopingVideo.h"
#include "onboarding/announce/WhatsNewArt.h"
#include "onboarding/AnnounceFixture.h"
#include "platform/core/Clock.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

namespace brevio::test {
namespace {

QImage frameOf(QWidget& stage) { return stage.grab().toImage(); }

TEST(AnnounceFilm, APosterOrReducedMotionShowsAPictureAndAFilmPlaysOtherwise) {
  ScopedVirtualClock clock;
  QImage poster(40, 30, QImage::Format_ARGB32_Premultiplied);
  poster.fill(Qt::red);
  struct Case {
    const char* name;
    std::optional<QImage> frame;
    bool reduceMotion;
    const char* shown;  // object name of the stage
    QImage picture;     // for pictures
  };
  const Case cases[] = {
      {"screen-announce", poster, false, "announceImage", poster},
      {"screen-announce", std::nullopt, true, "announceImage", announceStill(QStringLiteral("screen-announce-still"))},
      {"screen-announce", std::nullopt, false, "loopingVideo", {}},
      {"dictation-announce", std::nullopt, false, "loopingVideo", {}},
      {"no-such-announce", std::nullopt, false, "announceImage", {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<AnnounceStage> stage(
        makeAnnounceFilm(QString::fromLatin1(c.name), c.frame, false, c.reduceMotion, nullptr));
    EXPECT_EQ(stage->objectName(), QLatin1String(c.shown)) << c.name;
    if (auto* image = qobject_cast<AnnounceImage*>(stage.get())) {
      EXPECT_EQ(image->image(), c.picture) << c.name;
    }
  }
  EXPECT_FALSE(announceStill(QStringLiteral("screen-announce-still")).isNull());
}

TEST(AnnounceFilm, ALoopingFilmMovesOnlyWhileShownAndComesBackToItsStart) {
  ScopedVirtualClock clock;
  const DrawnFilm film = *drawnFilm(QStringLiteral("screen-announce"));
  LoopingVideo video(film, false);
  video.setAttribute(Qt::WA_DontShowOnScreen);
  video.resize(476, 320);
  EXPECT_FALSE(video.isPlaying());
  video.show();
  EXPECT_TRUE(video.isPlaying());
  const QImage first = frameOf(video);
  clock->advance(Milliseconds(500));
  const QImage later = frameOf(video);
  EXPECT_NE(first, later);
  // One whole play later the picture is the one it began with: no jump.
  clock->advance(Milliseconds(qint64(film.length * 1000)));
  EXPECT_NEAR(video.position(), 0.5, 1e-9);
  EXPECT_EQ(frameOf(video), later);
  for (int i = 0; i < 4; ++i) {
    announceScreenshot(&video, QStringLiteral("film-screen-%1").arg(i));
    clock->advance(Milliseconds(qint64(film.length * 250)));
  }
  video.hide();
  EXPECT_FALSE(video.isPlaying());
  EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST(AnnounceFilm, AFilmPlayedOnceStopsOnItsLastFrameWhichIsItsStill) {
  ScopedVirtualClock clock;
  for (const QString& name : {QStringLiteral("rename-announce"), QStringLiteral("iphone-announce")}) {
    const DrawnFilm film = *drawnFilm(name);
    LoopingVideo video(film, true);
    video.setAttribute(Qt::WA_DontShowOnScreen);
    video.resize(artCanvasSize());
    video.setClip(0, false);  // square corners, as the still has
    video.show();
    clock->advance(Milliseconds(200));
    EXPECT_TRUE(video.isPlaying());
    const QImage early = frameOf(video);
    clock->advance(Milliseconds(qint64(film.length * 1000) + 100));
    EXPECT_FALSE(video.isPlaying()) << name.toStdString();
    EXPECT_DOUBLE_EQ(video.position(), film.length);
    const QImage last = frameOf(video);
    EXPECT_NE(early, last);
    QImage still = announceStill(name + QStringLiteral("-still")).convertToFormat(last.format());
    EXPECT_EQ(still.size(), last.size());
    EXPECT_EQ(still, last) << name.toStdString();
  }
}

TEST(AnnounceFilm, FramesOfTheDictationFilm) {
  ScopedVirtualClock clock;
  const DrawnFilm film = *drawnFilm(QStringLiteral("dictation-announce"));
  LoopingVideo video(film, false);
  video.setAttribute(Qt::WA_DontShowOnScreen);
  video.resize(476, 320);
  video.show();
  QImage previous;
  for (int i = 0; i < 4; ++i) {
    const QImage frame = frameOf(video);
    EXPECT_NE(frame, previous) << i;
    previous = frame;
    announceScreenshot(&video, QStringLiteral("film-dictation-%1").arg(i));
    clock->advance(Milliseconds(qint64(film.length * 1000 / 7)));
  }
}

}  // namespace
}  // namespace brevio::test
