#include "screen/ScreenSourceResolver.h"

#include <QStringList>

namespace brevio {

QString screenDisplayReasonName(ScreenDisplayReason reason) {
  switch (reason) {
    case ScreenDisplayReason::meetingWindow: return QStringLiteral("meetingWindow");
    case ScreenDisplayReason::pinned: return QStringLiteral("pinned");
    case ScreenDisplayReason::frontmostWindow: return QStringLiteral("frontmostWindow");
    case ScreenDisplayReason::mainDisplay: return QStringLiteral("mainDisplay");
  }
  return {};
}

namespace ScreenSourceResolver {
namespace {

double area(const QSizeF& size) { return size.width() * size.height(); }

std::optional<Candidate> largest(const QList<Candidate>& windows) {
  std::optional<Candidate> best;
  for (const Candidate& window : windows)
    if (!best || area(window.frame.size()) > area(best->frame.size())) best = window;
  return best;
}

}  // namespace

QString windowShotName(WindowShot shot) {
  switch (shot) {
    case WindowShot::visible: return QStringLiteral("visible");
    case WindowShot::covered: return QStringLiteral("covered");
    case WindowShot::offScreen: return QStringLiteral("offScreen");
    case WindowShot::pip: return QStringLiteral("pip");
    case WindowShot::notFound: return QStringLiteral("notFound");
  }
  return {};
}

bool titleLooksLikeMeeting(const std::optional<QString>& title) {
  static const QStringList words{QStringLiteral("meet"),  QStringLiteral("whereby"), QStringLiteral("teams"),
                                 QStringLiteral("zoom"),  QStringLiteral("webex"),   QStringLiteral("jitsi"),
                                 QStringLiteral("huddle")};
  const QString lowered = title.value_or(QString()).toLower();
  for (const QString& word : words)
    if (lowered.contains(word)) return true;
  return false;
}

std::optional<Candidate> meetingWindow(const QList<Candidate>& candidates, const QString& appId, qint64 excludingPid,
                                       bool requireKeyword, bool requireOnScreen) {
  QList<Candidate> kept;
  for (const Candidate& window : candidates) {
    if (!window.appId || *window.appId != appId) continue;
    if (window.pid == excludingPid) continue;
    if (requireOnScreen && !window.onScreen) continue;
    if (window.layer != 0) continue;
    if (window.frame.width() < 320 || window.frame.height() < 200) continue;
    if (requireKeyword && !titleLooksLikeMeeting(window.title)) continue;
    kept.append(window);
  }
  return largest(kept);
}

std::optional<Display> display(const QRectF& rect, const QList<Display>& displays) {
  std::optional<Display> best;
  double bestArea = 0;
  for (const Display& candidate : displays) {
    const double shared = area(candidate.frame.intersected(rect).size());
    if (shared > bestArea) {
      bestArea = shared;
      best = candidate;
    }
  }
  return best;
}

QList<Cover> windowsAbove(quint32 windowID, const QList<Candidate>& stacking) {
  QList<Cover> covers;
  bool above = false;
  for (const Candidate& window : stacking) {
    if (above && window.onScreen) covers.append({window.frame, window.pid, 1});
    if (window.windowID == windowID) above = true;
  }
  return covers;
}

double coveredShare(const QRectF& target, const QList<Cover>& covers, const QSet<qint64>& ignoring,
                    const QRectF& displayFrame) {
  if (target.width() <= 0 || target.height() <= 0) return 1;
  QList<QRectF> kept;
  for (const Cover& cover : covers)
    if (!ignoring.contains(cover.pid) && cover.alpha >= 0.05) kept.append(cover.rect);
  int count = 0;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 40; ++c) {
      const QPointF point(target.x() + (c + 0.5) * target.width() / 40, target.y() + (r + 0.5) * target.height() / 25);
      bool covered = !displayFrame.contains(point);
      for (const QRectF& rect : kept)
        if (!covered && rect.contains(point)) covered = true;
      if (covered) ++count;
    }
  }
  return count / 1000.0;
}

std::optional<Candidate> pictureInPicture(const QList<Candidate>& candidates, qint64 meetingPid,
                                          const QHash<quint32, int>& firstSeen, int tick, int meetingSeenTick) {
  QList<Candidate> kept;
  for (const Candidate& window : candidates) {
    if (window.pid != meetingPid || window.layer <= 0 || !window.onScreen) continue;
    if (window.frame.width() < 240 || window.frame.height() <= 0) continue;
    const double ratio = window.frame.width() / window.frame.height();
    if (ratio < 0.75 || ratio > 2.4) continue;
    const auto seen = firstSeen.find(window.windowID);
    if (seen == firstSeen.end() || *seen >= tick) continue;
    if (!titleLooksLikeMeeting(window.title) && *seen <= meetingSeenTick) continue;
    kept.append(window);
  }
  return largest(kept);
}

namespace {

// Programs whose windows never reach a stored frame, as they name their
// windows on Linux; the ones that keep secrets are marked.
struct PrivateProgram {
  const char* name;
  bool keepsSecrets;
};
constexpr PrivateProgram kPrivatePrograms[] = {
    {"1password", true},         {"bitwarden", true},
    {"com.bitwarden.desktop", true}, {"keepassxc", true},
    {"org.keepassxc.keepassxc", true}, {"keepass2", true},
    {"seahorse", true},          {"org.gnome.seahorse.application", true},
    {"kwalletmanager5", true},   {"org.kde.kwalletmanager5", true},
    {"signal", false},           {"org.signal.signal", false},
    {"whatsapp", false},         {"whatsapp-for-linux", false},
    {"com.github.eneshecan.whatsappforlinux", false}, {"telegram-desktop", false},
    {"telegramdesktop", false},  {"org.telegram.desktop", false},
    {"threema", false},          {"threema-desktop", false},
    {"dunst", false},            {"xfce4-notifyd", false},
    {"notify-osd", false},       {"mako", false},
};

bool namedIn(bool secretsOnly, const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  const auto matches = [](const QString& name, const char* listed) {
    return !name.isEmpty() && name.compare(QLatin1String(listed), Qt::CaseInsensitive) == 0;
  };
  for (const PrivateProgram& program : kPrivatePrograms) {
    if (secretsOnly && !program.keepsSecrets) continue;
    if (matches(instance, program.name) || matches(windowClass, program.name) ||
        (appId && matches(*appId, program.name)))
      return true;
  }
  return false;
}

}  // namespace

bool isPrivateWindow(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  return namedIn(false, instance, windowClass, appId);
}

bool keepsSecrets(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  return namedIn(true, instance, windowClass, appId);
}

}  // namespace ScreenSourceResolver

}  // namespace brevio
