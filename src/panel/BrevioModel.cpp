#include "panel/BrevioModel.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace brevio {
namespace {

thread_local ModelReadTracker* currentTracker = nullptr;

bool endsDisplayLine(const QString& character) {
  return character == QLatin1String(".") || character == QLatin1String("?") || character == QLatin1String("!") ||
         character == QString(QChar(0x2026)) || character == QLatin1String("\n");
}

// Unicode space separators and tabs; line breaks stay.
QString trimmedOfSpaces(const QString& text) {
  const auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isSpace(text.at(start))) ++start;
  while (end > start && isSpace(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

}  // namespace

ModelReadTracker::ModelReadTracker() : m_outer(currentTracker) { currentTracker = this; }

ModelReadTracker::~ModelReadTracker() { currentTracker = m_outer; }

BrevioModel::BrevioModel(QObject* parent) : QObject(parent) {}

BrevioModel::~BrevioModel() = default;

void BrevioModel::track(Property property) const {
  if (currentTracker) currentTracker->m_reads.insert(property);
}

void BrevioModel::editInPlace(Property property, const std::function<void()>& change) {
  Q_EMIT willChange(property);
  change();
  Q_EMIT didChange(property);
  Q_EMIT changed();
}

bool BrevioModel::isGeneratingNote() const {
  track(Property::isGeneratingNote);
  return m_isGeneratingNote;
}

void BrevioModel::setGeneratingNote(bool generating) {
  const bool wasGenerating = m_isGeneratingNote;
  if (wasGenerating == generating) {
    settleNoteWork(wasGenerating);
    return;
  }
  editInPlace(Property::isGeneratingNote, [&] {
    m_isGeneratingNote = generating;
    settleNoteWork(wasGenerating);
  });
}

void BrevioModel::appendVoiceFrames(const QList<VoiceFrame>& frames) {
  if (mode() != Mode::Recording || isPaused()) return;
  editVoiceFrames([&frames](QList<VoiceFrame>& buffer) {
    buffer.append(frames);
    if (buffer.size() > kVoiceFrameLimit) buffer.remove(0, buffer.size() - kVoiceFrameLimit);
  });
}

void BrevioModel::clearVoiceFrames() {
  // clear() would give the storage back; the next frames arrive at once.
  editVoiceFrames([](QList<VoiceFrame>& buffer) { buffer.remove(0, buffer.size()); });
}

void BrevioModel::settleNoteWork(bool wasGenerating) {
  if (isGeneratingNote()) return;
  setRecoveringMeeting(false);
  if (wasGenerating && onNoteWorkEnded()) onNoteWorkEnded()();
}

bool BrevioModel::discardPending() const {
  track(Property::discardPending);
  return m_discardPending;
}

void BrevioModel::setDiscardPending(bool pending) {
  const auto clearCountdownWhenOff = [this] {
    if (!discardPending()) setDiscardCountdown(std::nullopt);
  };
  if (m_discardPending == pending) {
    clearCountdownWhenOff();
    return;
  }
  editInPlace(Property::discardPending, [&] {
    m_discardPending = pending;
    clearCountdownWhenOff();
  });
}

void BrevioModel::setProblemText(const std::optional<QString>& text) {
  if (!text) {
    setBanner(std::nullopt);
    return;
  }
  setBanner(Banner{*text, Banner::Kind::Problem, std::nullopt, {}});
}

double BrevioModel::elapsed(const QDateTime& at) const {
  const auto& start = recordingStart();
  if (!start) return 0;
  const auto& pauseStart = pausedSince();
  const double runningPause = pauseStart ? static_cast<double>(pauseStart->msecsTo(at)) / 1000.0 : 0.0;
  const double seconds = static_cast<double>(start->msecsTo(at)) / 1000.0 - pausedTotal() - runningPause;
  return seconds >= 0 ? seconds : 0;  // also turns NaN into 0
}

int BrevioModel::transcriptDisplayLines() const {
  const QString& confirmed = transcriptConfirmed();
  int count = 0;
  QString piece;
  const auto closePiece = [&] {
    if (!trimmedOfSpaces(piece).isEmpty()) ++count;
    piece.clear();
  };
  // Whole user-perceived characters: "…" is one separator, CR LF is one
  // character that is no line feed.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, confirmed);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end == start) continue;
    const QString character = confirmed.mid(start, end - start);
    start = end;
    if (endsDisplayLine(character)) {
      closePiece();
    } else {
      piece += character;
    }
  }
  closePiece();
  if (!trimmedOfSpaces(transcriptVolatile()).isEmpty()) ++count;
  return count;
}

bool BrevioModel::consentHintDismissedForCurrentRecording() const {
  const auto& dismissed = consentHintDismissedFor();
  if (!dismissed) return false;
  const auto& start = recordingStart();
  return start && *start == *dismissed;
}

bool BrevioModel::hasDraft() const {
  if (!draftQuery().isEmpty()) return true;
  return !draftNote().isEmpty();
}

}  // namespace brevio
