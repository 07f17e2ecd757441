// The drop catcher, overlay and landing slot over a stand-in library view,
// offscreen, with synthetic drags and saved pictures of each state.
#include "meeting/import/ImportDropCatcher.h"
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportDropOverlay.h"

#include "platform/core/Clock.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

void savePicture(QWidget& view, const QString& name) {
  QCoreApplication::processEvents();
  const QPixmap picture = view.grab();
  ASSERT_FALSE(picture.isNull());
  const QString folder = test::makeTempFolder(QStringLiteral("pictures"));
  ASSERT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
  const QString team = QStringLiteral("/work/screens/e2e");
  if (QDir(team).exists()) picture.save(QDir(team).filePath(name + QStringLiteral(".png")));
}

// A library-like view: a list of rows with the landing slot on top.
class DropViews : public testing::Test {
 public:
  void SetUp() override {
    view.resize(900, 600);
    auto* layout = new QVBoxLayout(&view);
    slot = new ImportLandingSlot(view, model, [](const QString&) { return 64; }, &view);
    layout->addWidget(slot);
    for (const char* title : {"Budget review", "Weekly sync", "Design crit"}) {
      auto* row = new QLabel(QString::fromUtf8(title), &view);
      row->setFixedHeight(44);
      layout->addWidget(row);
    }
    layout->addStretch(1);
    catcher = new ImportDropCatcher(view, model, [this](const QList<QUrl>& files) { dropped << files; });
    overlay = new ImportDropOverlay(view, model);
    view.show();
    QCoreApplication::processEvents();
  }

  void send(QEvent::Type type, const QMimeData& data, const QPointF& at) {
    if (type == QEvent::DragEnter) {
      QDragEnterEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&view, &event);
      accepted = event.isAccepted();
    } else if (type == QEvent::DragMove) {
      QDragMoveEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&view, &event);
      accepted = event.isAccepted();
    } else {
      QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&view, &event);
      accepted = event.isAccepted();
    }
  }

  static std::unique_ptr<QMimeData> files(const QStringList& names) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& name : names) urls << QUrl::fromLocalFile(QStringLiteral("/tmp/") + name);
    data->setUrls(urls);
    return data;
  }

  ScopedVirtualClock clock;
  ImportDropModel model;
  QWidget view;
  ImportLandingSlot* slot = nullptr;
  ImportDropCatcher* catcher = nullptr;
  ImportDropOverlay* overlay = nullptr;
  QList<QUrl> dropped;
  bool accepted = false;
};

TEST_F(DropViews, OnlyLocalFilesAreTaken) {
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  send(QEvent::DragEnter, text, QPointF(100, 100));
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(model.hover());
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.com/talk.mp3"))});
  send(QEvent::DragEnter, web, QPointF(100, 100));
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(model.hover());
  send(QEvent::Drop, web, QPointF(100, 100));
  EXPECT_TRUE(dropped.isEmpty());
}

TEST_F(DropViews, ADragShowsItsCardAndTheDropFliesIntoTheSlot) {
  const std::unique_ptr<QMimeData> dragged = files({QStringLiteral("Standup.m4a")});
  const QMimeData& one = *dragged;
  send(QEvent::DragEnter, one, QPointF(200, 150));
  ASSERT_TRUE(accepted);
  send(QEvent::DragMove, one, QPointF(320, 240));
  ASSERT_TRUE(model.hover());
  EXPECT_EQ(model.hover()->location, QPointF(320, 240));
  savePicture(view, QStringLiteral("import-overlay-hover-reading"));
  EXPECT_EQ(model.cardFrame(), QRectF(338, 268, 300, 72));

  model.setCapturing(true);
  send(QEvent::Drop, one, QPointF(320, 240));
  EXPECT_EQ(dropped, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/Standup.m4a"))});
  ASSERT_TRUE(model.landing());
  EXPECT_EQ(model.landing()->from, QRectF(338, 268, 300, 72));
  // Part-way through the flight, then resting on the slot.
  model.setClock(model.landing()->start.addMSecs(300));
  QCoreApplication::processEvents();
  EXPECT_GT(slot->height(), 0);
  savePicture(view, QStringLiteral("import-overlay-landing-midway"));
  model.setClock(model.landing()->start.addMSecs(900));
  QCoreApplication::processEvents();
  EXPECT_EQ(slot->height(), 70);
  EXPECT_EQ(model.slotFrame().height(), 64);
  savePicture(view, QStringLiteral("import-landing-slot-open"));
}

TEST_F(DropViews, SeveralFilesShowACountAndFlyNothing) {
  const std::unique_ptr<QMimeData> dragged =
      files({QStringLiteral("a.wav"), QStringLiteral("b.mp3"), QStringLiteral("c.mp4")});
  const QMimeData& three = *dragged;
  send(QEvent::DragEnter, three, QPointF(40, 20));
  savePicture(view, QStringLiteral("import-overlay-hover-three"));
  EXPECT_EQ(model.cardFrame().topLeft(), QPointF(58, 56)) << "kept clear of the top edge";
  send(QEvent::Drop, three, QPointF(40, 20));
  EXPECT_EQ(dropped.size(), 3);
  ASSERT_TRUE(model.landing());
  EXPECT_FALSE(model.landing()->name);
  EXPECT_EQ(slot->height(), 0);
}

TEST(DropGeometry, CardStaysInsideAndEasing) {
  const QSizeF size(900, 600);
  EXPECT_EQ(hoverCardOrigin(QPointF(0, 0), size, false), QPointF(18, 56));
  EXPECT_EQ(hoverCardOrigin(QPointF(-30, -30), size, false), QPointF(12, 56));
  EXPECT_EQ(hoverCardOrigin(QPointF(890, 590), size, false), QPointF(900 - 312, 600 - 120));
  EXPECT_EQ(hoverCardOrigin(QPointF(400, 300), size, true), QPointF(300, 64));
  EXPECT_EQ(importEase(0), 0.0);
  EXPECT_EQ(importEase(0.5), 0.5);
  EXPECT_EQ(importEase(1.5), 1.0);
  EXPECT_EQ(importEase(std::nan("")), 0.0);
  EXPECT_EQ(interpolateRect(QRectF(0, 0, 10, 10), QRectF(10, 20, 30, 40), 0.5), QRectF(5, 10, 20, 25));
}

}  // namespace
}  // namespace brevio
