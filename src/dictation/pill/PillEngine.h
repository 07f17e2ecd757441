#pragma once

#include "dictation/pill/DictationHUDStyle.h"
#include "dictation/pill/PillChannel.h"
#include "dictation/pill/PillScope.h"

#include <QString>

#include <map>
#include <optional>
#include <set>

namespace brevio {

enum class PillPose { absent, listening, latched, processing, preview, inserted, error };

QString pillPoseName(PillPose pose);
std::optional<PillPose> pillPoseNamed(const QString& name);

// The geometry input of the engine, rebuilt for every frame.
struct PillLayout {
  DictationHUDStyle style;
  std::map<PillPose, double> textWidths;  // measured message width for a pose
  std::set<PillPose> copySuppressed;

  double textWidth(PillPose pose) const;
  bool isBareMark(PillPose pose) const;
  bool showsCopy(PillPose pose) const;
  double textLead(PillPose pose) const;
  double width(PillPose pose) const;
  double dotX(PillPose pose) const;
  double textX(PillPose pose) const;
  double copyX(PillPose pose) const;
};

// The message width in the pill's font, rounded up to a whole point.
double measuredMessageWidth(const QString& message, const DictationHUDStyle& style);

// Every drawn value of one frame; x positions are relative to the capsule's centre.
struct PillFrame {
  double width = 89;
  double bodyOpacity = 0;
  double dotX = 0;
  double dotCheck = 0;
  double dotError = 0;
  double dotTint = 0;
  double dotButton = 0;
  double dotPresence = 0;
  double markFill = 0;
  PillScopeFrame scope;
  double scopeX = 0;
  double scopeOpacity = 0;
  double textX = 0;
  double textOpacity = 0;
  std::optional<QString> message;
  double confirmX = 0;
  double confirmOpacity = 0;
  double confirmDepth = 0;
  double copyX = 0;
  double copyOpacity = 0;
  double copyDepth = 0;
  double clock = 0;
};

// The pill's own per-frame motion: every pose change is a hand-written
// program of per-value targets, delays, durations and curves, chosen by the
// pair of old and new pose, and time only moves through advance().
class PillEngine {
 public:
  PillEngine(PillLayout layout, PillPose pose, bool reduceMotion);

  PillLayout layout;
  bool reduceMotion = false;
  bool textArrivesWithCapsule = false;
  ScopeVoice voice{0.55, std::nullopt, 0, 0};
  std::optional<double> stillLevel;

  PillPose pose() const { return m_pose; }
  const std::optional<QString>& message() const { return m_message; }
  const PillScope& scope() const { return m_scope; }
  bool scopeSettling() const { return m_scopeSettling; }
  double clock() const { return m_clock; }

  void set(PillPose pose, const std::optional<QString>& message);
  void advance(double dt);
  PillFrame frame() const;
  bool isResting() const;
  void snap(PillPose pose);

  PillChannel width, bodyOpacity, dotX, dotCheck, dotError, dotTint, dotButton, dotPresence, markFill, scopeX,
      scopeOpacity, textX, textOpacity, confirmOpacity, confirmDepth, copyOpacity, copyDepth, copyX;

 private:
  template <typename F>
  void forEachChannel(F&& f);
  template <typename F>
  void forEachChannel(F&& f) const;

  void runReduced(PillPose old, PillPose next);
  void leave();
  void appear();
  void unlatch();
  void latch();
  void revealPreview();
  void insertAfterPreview();
  void insertAfterProcessing();
  void showError(PillPose old);
  void generalMorph(PillPose old, PillPose next);
  void dotEntrance(PillPose pose, double delay);
  void textEntrance(PillPose pose);
  void buttonsOut();
  double restDotPresence(PillPose pose) const;
  bool hasMessage() const { return m_message.has_value() && !m_message->isEmpty(); }

  PillPose m_pose = PillPose::absent;
  std::optional<QString> m_message;
  PillScope m_scope;
  bool m_scopeSettling = false;
  double m_settleStartedAt = 0;
  double m_clock = 0;
};

}  // namespace brevio
