// The sidebar's foot: the settings toggle, the record pill and the promo row.

#include "library/LibraryFixture.h"
#include "library/sidebar/LibrarySidebarControls.h"
#include "library/sidebar/SidebarPromoRow.h"
#include "library/sidebar/WindowRecordPill.h"
#include "library/window/LibraryState.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(LibraryRecordPill, ReadsStartThenTheRunningTimeOrStopUnderThePointer) {
  ScopedVirtualClock clock;
  BrevioModel model;
  int presses = 0;
  WindowRecordPill pill(model, [&] { ++presses; });
  pill.setGeometry(400, 400, 200, 38);  // away from the pointer
  pill.show();
  EXPECT_EQ(pill.caption(), QStringLiteral("Start recording"));
  pill.click();
  EXPECT_EQ(presses, 1);

  model.setMode(BrevioModel::Mode::Recording);
  EXPECT_EQ(pill.caption(), QStringLiteral("Stop recording")) << "no start date yet";
  EXPECT_EQ(pill.accessibleName(), QStringLiteral("Stop recording"));
  model.setRecordingStart(clock->now().addSecs(-75));
  EXPECT_EQ(pill.caption(), QStringLiteral("1:15"));
  clock->setNow(clock->now().addSecs(3600));
  EXPECT_EQ(pill.caption(), QStringLiteral("1:01:15"));
  EXPECT_EQ(pill.dotColor(), Theme::systemRed());
  model.setPaused(true);
  EXPECT_EQ(pill.dotColor(), Theme::systemOrange());
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&pill, &enter);
  EXPECT_EQ(pill.caption(), QStringLiteral("Stop recording"));
  pill.click();
  EXPECT_EQ(presses, 2);
}

TEST(LibrarySidebarFoot, TheSettingsButtonTogglesTheSettingsAndThePillNeedsTheMeetingState) {
  test::LibraryVault vault;
  LibraryState state(LibraryServices::system());
  LibrarySidebarControls bare(state, nullptr);
  EXPECT_FALSE(bare.recordPill());

  BrevioModel model;
  bool toggled = false;
  model.setOnToggleRecording([&] { toggled = true; });
  LibrarySidebarControls controls(state, &model);
  ASSERT_TRUE(controls.recordPill());
  controls.recordPill()->click();
  EXPECT_TRUE(toggled);
  EXPECT_EQ(controls.settingsButton()->accessibleName(), QStringLiteral("Settings"));
  controls.settingsButton()->click();
  EXPECT_TRUE(state.showingSettings());
  EXPECT_TRUE(controls.settingsButton()->options().fill.has_value());
  controls.settingsButton()->click();
  EXPECT_FALSE(state.showingSettings());
  EXPECT_FALSE(controls.settingsButton()->options().fill.has_value());
}

TEST(LibrarySidebarFoot, PromoRowOpensOrHides) {
  int opened = 0, hidden = 0;
  SidebarPromoRow row({AppIcon::gift, QStringLiteral("Tavlin on your phone"), QStringLiteral("Pair it in Settings"),
                       QStringLiteral("Opens the devices settings"), QStringLiteral("Hide the phone row"),
                       [&] { ++opened; }, [&] { ++hidden; }});
  row.resize(300, 60);
  row.show();
  EXPECT_EQ(row.rowButton()->accessibleName(), QStringLiteral("Tavlin on your phone, Pair it in Settings"));
  EXPECT_EQ(row.rowButton()->accessibleDescription(), QStringLiteral("Opens the devices settings"));
  QTest::mouseClick(row.rowButton(), Qt::LeftButton, {}, row.rowButton()->rect().center());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(row.closeButton()->accessibleName(), QStringLiteral("Hide the phone row"));
  row.closeButton()->click();
  EXPECT_EQ(hidden, 1);
}

TEST(LibrarySidebarFoot, Pictures) {
  ScopedVirtualClock clock;
  test::LibraryVault vault;
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    LibraryState state(LibraryServices::system());
    BrevioModel model;
    model.setMode(BrevioModel::Mode::Recording);
    model.setRecordingStart(clock->now().addSecs(-754));
    QWidget sheet;
    Theme::setAppearanceName(&sheet, appearance);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, appearance == QLatin1String("dark") ? QColor(28, 28, 32) : QColor(232, 232, 235));
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(new SidebarPromoRow({AppIcon::gift, QStringLiteral("Tavlin on your phone"),
                                           QStringLiteral("Pair it in Settings"), {}, QStringLiteral("Hide"), {}, {}},
                                          &sheet));
    column->addWidget(new LibrarySidebarControls(state, &model, &sheet));
    sheet.resize(300, sheet.sizeHint().height());
    sheet.show();
    QApplication::processEvents();
    test::saveScreenshot(&sheet, QStringLiteral("library-sidebar-foot-") + appearance);
  }
}

}  // namespace
}  // namespace brevio
