#pragma once

#include "onboarding/OnboardingFlow.h"
#include "ui/Animation.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace brevio {

class ExampleMeeting;
class LibraryState;
class OnboardingDictationSetup;
class OnboardingRecorder;
class OnboardingStageGeometry;
class OnboardingStepTracking;
class PanelPreview;
class PermissionRowList;

// The one onboarding view, filling the onboarding window: the stage ground,
// the panel preview at the top, and the content of the current beat (the
// rights, the example meeting, its note, dictation). Main thread.
class OnboardingOverlayView : public QWidget {
  Q_OBJECT

 public:
  OnboardingOverlayView(OnboardingStageGeometry& geometry, std::function<void()> onFinish,
                        OnboardingRightsAccess access = OnboardingRightsAccess::system(), QWidget* parent = nullptr);
  ~OnboardingOverlayView() override;

  OnboardingFlow& flow() { return *m_flow; }
  OnboardingRecorder& recorder() { return *m_recorder; }
  ExampleMeeting& meeting() { return *m_meeting; }
  PanelPreview& preview() { return *m_preview; }
  LibraryState& noteState() { return *m_noteState; }
  // The current beat's content.
  QWidget* page() const { return m_page; }

  // The meeting step's Continue and the panel's stop.
  void leaveExampleMeeting();
  // The note step's Continue.
  void continueToDictation();
  // The end of the dictation step: finished or cancelled alike.
  void finishOnboardingFlow();
  // The application is quitting while the view shows.
  void onTerminate();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void appear();
  void showBeat(OnboardingOverlay::Beat beat);
  QWidget* makePermissionsPage();
  QWidget* makeGoOnWithout(OnboardingOverlay::Right right);
  QWidget* makeMeetingPage();
  QWidget* makeNotePage();
  QWidget* makeDictatePage();
  void refreshPermissions();
  void placePage();

  OnboardingStageGeometry& m_geometry;
  std::function<void()> m_onFinish;
  bool m_reduceMotion;
  std::unique_ptr<OnboardingFlow> m_flow;
  std::unique_ptr<OnboardingRecorder> m_recorder;
  std::unique_ptr<ExampleMeeting> m_meeting;
  std::unique_ptr<LibraryState> m_noteState;
  std::unique_ptr<OnboardingDictationSetup> m_setup;
  OnboardingStepTracking* m_tracking = nullptr;
  PanelPreview* m_preview = nullptr;
  QPointer<QWidget> m_page;
  PermissionRowList* m_rows = nullptr;
  QHash<OnboardingOverlay::Right, QWidget*> m_goOnWithout;
  QWidget* m_settingsHelp = nullptr;
  bool m_appeared = false;
  bool m_finished = false;
  AnimatedValue m_grown;
  FrameTicker m_groundTicker;
};

}  // namespace brevio
