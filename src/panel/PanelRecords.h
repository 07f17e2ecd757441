#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>
#include <variant>

// The small records the panel state holds besides its plain values.
namespace brevio {

// A question addressed to the user, shown as a prompt in the panel.
struct DirectedQuestion {
  QUuid id = QUuid::createUuid();
  QString text;

  bool operator==(const DirectedQuestion&) const = default;
};

// One turn of the copilot chat; an assistant turn grows while it streams.
struct ChatMessage {
  enum class Role { User, Assistant };
  QUuid id = QUuid::createUuid();
  Role role = Role::User;
  QString text;

  bool operator==(const ChatMessage&) const = default;
};

// One row of the import list.
struct ImportRow {
  struct Preparing {
    double progress = 0;
    bool operator==(const Preparing&) const = default;
  };
  struct Failed {
    QString message;
    bool operator==(const Failed&) const = default;
  };
  struct Queued {
    bool operator==(const Queued&) const = default;
  };
  struct WaitingForWhisper {  // waiting for the Whisper speech model
    bool operator==(const WaitingForWhisper&) const = default;
  };
  using State = std::variant<Preparing, Failed, Queued, WaitingForWhisper>;

  QString id;
  QString name;
  State state = Queued{};
  std::optional<QUrl> dir;
  bool canRetry = false;

  bool operator==(const ImportRow&) const = default;
};

// The timing of a discard's undo window, on the monotonic clock.
struct DiscardCountdown {
  std::chrono::milliseconds ends{0};  // monotonic time the window closes
  std::chrono::milliseconds length{0};

  bool operator==(const DiscardCountdown&) const = default;
};

enum class ProcessingStage { Transcribing, Diarizing, Summarizing };

enum class TranscriptionStatus { Idle, Loading, Seeding, Ready, Error };

// The user's choice of where the panel sits.
enum class PanelSurface { Notch, Floating };

enum class ScreenContextState { Running, Paused, NoAccess, SourceNotFound };

// The screen-context capture as the panel shows it.
struct ScreenContextLive {
  ScreenContextState state = ScreenContextState::Running;
  bool screenPaused = false;

  bool operator==(const ScreenContextLive&) const = default;
};

// The notes a regeneration wrote, with an optional warning.
struct RegeneratedNotes {
  QString notes;
  std::optional<QString> warning;
};

}  // namespace brevio
