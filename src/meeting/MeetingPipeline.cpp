#include "meeting/MeetingPipeline.h"

#include "meeting/AttendeeNames.h"
#include "meeting/NoteFile.h"
#include "meeting/NotePrompt.h"
#include "meeting/NoteReply.h"
#include "meeting/NoteSpeakers.h"
#include "meeting/NoteStyleDefaults.h"
#include "meeting/TextRules.h"
#include "platform/FeatureSwitch.h"
#include "ui/TimeCode.h"
#include "vault/VaultStore.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace brevio {
namespace {

MeetingPipeline::SelfName& selfNameHook() {
  static MeetingPipeline::SelfName hook;
  return hook;
}

QString selfName() {
  const auto& hook = selfNameHook();
  return hook ? hook() : QString();
}

bool hasWordCharacter(QStringView piece) {
  for (const QChar c : piece)
    if (c.isLetterOrNumber() || c.isSurrogate()) return true;
  return false;
}

}  // namespace

QString promptTranscript(const QList<AttributedLine>& lines, const QString& transcript) {
  if (lines.isEmpty()) return text::trimWhite(transcript);
  QStringList rendered;
  for (const AttributedLine& line : lines)
    rendered.append(QStringLiteral("[%1] %2: %3").arg(formatTimeCode(line.start), line.speaker, line.text));
  return rendered.join(QLatin1Char('\n'));
}

MeetingPipeline::MeetingPipeline(std::shared_ptr<const BrainProvider> brain, BrainKind brainKind, QObject* parent)
    : QObject(parent), m_brain(std::move(brain)), m_brainKind(brainKind) {}

void MeetingPipeline::setSelfNameHook(SelfName hook) { selfNameHook() = std::move(hook); }

bool MeetingPipeline::isTooShort(const QList<AttributedLine>& lines, const QString& transcript) {
  QString textToCount;
  if (lines.isEmpty()) {
    textToCount = transcript;
  } else {
    QStringList texts;
    for (const AttributedLine& line : lines) texts.append(line.text);
    textToCount = texts.join(QLatin1Char('\n'));
  }
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, textToCount);
  int words = 0;
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start && hasWordCharacter(QStringView(textToCount).mid(start, end - start)) && ++words >= 8)
      return false;
    start = end;
  }
  return true;
}

QString MeetingPipeline::vaultFolder() { return VaultStore::vaultRoot(); }

QCoro::Task<NoteGeneration> MeetingPipeline::generateNote(QString transcript, QStringList attendees,
                                                          QHash<QString, QString> knownNames, bool namesFromCalendar,
                                                          NoteStyle style, PartialReply onPartial) {
  if (!m_brain) co_return NoteGeneration{{}, {}, {}, false, missingProviderFailure(storedKeyReadFailure(m_brainKind))};

  QString sectionList = noteSectionList(style);
  if (namesFromCalendar || !knownNames.isEmpty()) sectionList += QLatin1String(kSpeakersSectionItem);
  const QString prompt =
      notePrompt(style, sectionList, speakerParagraphs(selfName(), attendees, namesFromCalendar, knownNames));

  // The stream owns the request; the pipeline may be replaced meanwhile.
  BrainStream stream = m_brain->stream(prompt, transcript);
  QString reply;
  while (const auto chunk = co_await stream.next()) {
    reply += *chunk;
    if (onPartial) onPartial(reply);
  }
  if (const auto& error = stream.error())
    co_return NoteGeneration{{}, {}, {}, false, providerFailure(*error)};

  const NoteReply parsed = parseNoteReply(reply, transcript);
  co_return NoteGeneration{parsed.title, parsed.summary, parsed.notes, parsed.unparsed, std::nullopt};
}

QCoro::Task<std::optional<SavedNote>> MeetingPipeline::writeMeetingNote(MeetingNoteRequest request,
                                                                        PartialReply onPartial) {
  const QPointer<MeetingPipeline> self(this);
  const QString transcript = promptTranscript(request.lines, request.transcript);
  if (transcript.isEmpty() && request.liveNotes.isEmpty()) co_return std::nullopt;

  const QString calendarTitle = text::trimWhite(request.calendarTitle.value_or(QString()));
  const bool namesFromCalendar =
      !request.attendees.isEmpty() && request.attendees.size() >= request.remoteSpeakers;
  const NoteStyle style = storedDefaultNoteStyle();

  NoteGeneration generation;
  bool tooShort = false;
  if (!transcript.isEmpty() && !isTooShort(request.lines, request.transcript)) {
    generation = co_await generateNote(transcript, request.attendees, {}, namesFromCalendar, style, onPartial);
    if (!self) co_return std::nullopt;
  } else {
    tooShort = !transcript.isEmpty();
  }

  const QHash<QString, QString> speakerMap =
      namesFromCalendar ? parseSpeakersSection(generation.notes, request.attendees) : QHash<QString, QString>{};
  const QList<AttributedLine> lines = relabelSpeakers(speakerMap, request.lines);

  QString title = calendarTitle;
  if (title.isEmpty()) title = generation.title;
  if (title.isEmpty()) title = titleFromSummary(generation.summary).value_or(QString());
  if (title.isEmpty()) title = titleFromTranscript(transcript);

  NoteFileContent content;
  content.title = title;
  content.date = request.date;
  content.summary = generation.summary;
  content.attendees = request.attendees;
  content.calendarTitle = calendarTitle;
  content.remoteSpeakers = request.remoteSpeakers;
  content.namesFromCalendar = namesFromCalendar;
  content.audio = request.audio;
  content.recovered = request.recovered;
  content.importedFrom = request.importedFrom;
  content.captureEndedEarly = request.captureEndedEarly;
  if (featureSwitch(FeatureSwitch::NoteStyles, true)) content.style = style;
  content.sections = generation.notes;
  content.liveNotes = request.liveNotes;
  content.lines = lines;
  content.plainTranscript = request.transcript;

  const NoteWriteResult written = writeNewNote(composeNoteText(content), request.date, title, vaultFolder());
  if (!written.written) {
    m_lastWriteError = written.error;
    co_return std::nullopt;
  }
  m_lastWriteError.reset();

  SavedNote saved;
  saved.file = written.written->file;
  saved.title = title;
  saved.summary = generation.summary;
  saved.notes = generation.notes;
  saved.lines = lines;
  saved.failure = generation.failure;
  saved.unparsed = generation.unparsed;
  saved.tooShort = tooShort;
  saved.brain = m_brainKind;
  co_return saved;
}

void MeetingPipeline::discardNote(const QString& file) { discardNoteFile(file, vaultFolder()); }

}  // namespace brevio
