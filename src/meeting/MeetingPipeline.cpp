#include "meeting/MeetingPipeline.h"

#include "meeting/AttendeeNames.h"
#include "meeting/NoteFile.h"
#include "meeting/NotePrompt.h"
#include "meeting/NoteReply.h"
#include "meeting/NoteSpeakers.h"
#include "meeting/NoteStyleDefaults.h"
#include "meeting/RegeneratedNote.h"
#include "meeting/TextRules.h"
#include "platform/core/FeatureSwitch.h"
#include "speech/speakers/SpeakerNameLists.h"
#include "ui/TimeCode.h"
#include "ui/TranscriptText.h"
#include "vault/VaultStore.h"
#include "platform/core/RunAside.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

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

// The style a note is regenerated in: minutes while styles are off, else the
// one asked for, else the note's own, else the user's default.
NoteStyle regenerationStyle(const std::optional<NoteStyle>& asked, const std::optional<QString>& noteText) {
  if (!featureSwitch(FeatureSwitch::NoteStyles, true)) return NoteStyle::Minutes;
  if (asked) return *asked;
  if (noteText) {
    if (const auto raw = VaultStore::frontmatterValue(QStringLiteral("style"), *noteText))
      if (const auto own = noteStyleFromRawValue(*raw)) return *own;
  }
  return storedDefaultNoteStyle();
}

// The titles the system derives by itself; a note holding one of them was
// never retitled by the user.
QStringList automaticTitles(const QString& transcript, const std::optional<QString>& oldSummary) {
  QStringList titles{titleFromTranscript(transcript), titleFromTranscriptStart(transcript)};
  if (oldSummary)
    if (const auto fromSummary = titleFromSummary(*oldSummary)) titles.append(*fromSummary);
  return titles;
}

}  // namespace

QString promptTranscript(const QList<AttributedLine>& lines, const QString& transcript) {
  if (lines.isEmpty()) return text::trimWhite(transcript);
  QStringList rendered;
  for (const AttributedLine& line : lines)
    rendered.append(QStringLiteral("[%1] %2: %3").arg(formatTimeCode(line.start), line.speaker, line.text));
  return rendered.join(QLatin1Char('\n'));
}

MeetingPipeline::MeetingPipeline(std::shared_ptr<const BrainProvider> brain, BrainKind brainKind,
                                 std::optional<KeychainReadFailure> keyFailure, QObject* parent)
    : QObject(parent), m_brain(std::move(brain)), m_brainKind(brainKind), m_keyFailure(keyFailure) {}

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

namespace {

struct PlannedNote {
  QString title;
  QString text;
  NotePath path;
};

QString noteTitle(const QString& calendarTitle, const NoteGeneration& generation, const QString& transcript) {
  if (!calendarTitle.isEmpty()) return calendarTitle;
  if (!generation.title.isEmpty()) return generation.title;
  if (auto fromSummary = titleFromSummary(generation.summary); fromSummary && !fromSummary->isEmpty())
    return *fromSummary;
  return titleFromTranscript(transcript);
}

}  // namespace

QString MeetingPipeline::vaultFolder() { return VaultStore::vaultRoot(); }

QCoro::Task<NoteGeneration> MeetingPipeline::generateNote(QString transcript, QStringList attendees,
                                                          QHash<QString, QString> knownNames, bool namesFromCalendar,
                                                          NoteStyle style, PartialReply onPartial) {
  if (!m_brain) co_return NoteGeneration{{}, {}, {}, false, missingProviderFailure(m_keyFailure)};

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

  // A reply may be megabytes (a model repeating one piece of its
  // vocabulary): it is read off the interface thread.
  QCoro::Task<NoteReply> parsing = runAside([reply, transcript] { return parseNoteReply(reply, transcript); });
  const NoteReply parsed = co_await parsing;
  co_return NoteGeneration{parsed.title, parsed.summary, parsed.notes, parsed.unparsed, std::nullopt};
}

QCoro::Task<std::optional<SavedNote>> MeetingPipeline::writeMeetingNote(MeetingNoteRequest request,
                                                                        PartialReply onPartial) {
  // The owner replaces its pipeline when the provider changes, possibly while
  // the model is still writing: the meeting's note is written all the same,
  // and members are only touched while the pipeline is still there.
  const QPointer<MeetingPipeline> self(this);
  const BrainKind brainKind = m_brainKind;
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
  } else {
    tooShort = !transcript.isEmpty();
  }

  const QHash<QString, QString> speakerMap =
      namesFromCalendar ? parseSpeakersSection(generation.notes, request.attendees) : QHash<QString, QString>{};
  const QList<AttributedLine> lines = relabelSpeakers(speakerMap, request.lines);

  NoteFileContent content;
  content.date = request.date;
  content.summary = generation.summary;
  content.attendees = request.attendees;
  content.calendarTitle = calendarTitle;
  content.remoteSpeakers = request.remoteSpeakers;
  content.namesFromCalendar = namesFromCalendar;
  content.audio = request.audio;
  content.recovered = request.recovered;
  content.builtInModel = request.builtInModel;
  content.importedFrom = request.importedFrom;
  content.captureEndedEarly = request.captureEndedEarly;
  if (featureSwitch(FeatureSwitch::NoteStyles, true)) content.style = style;
  content.sections = generation.notes;
  content.liveNotes = request.liveNotes;
  content.lines = lines;
  content.plainTranscript = request.transcript;

  // Naming and composing read the whole reply and transcript, however long:
  // off the interface thread.
  const QString vault = vaultFolder();
  QCoro::Task<PlannedNote> planning = runAside([content, generation, transcript, vault]() mutable {
    content.title = noteTitle(content.calendarTitle, generation, transcript);
    return PlannedNote{content.title, composeNoteText(content), meetingNotePath(content.date, content.title, vault)};
  });
  const PlannedNote planned = co_await planning;
  const QString& title = planned.title;
  const NoteWriteResult written = writeNewNote(planned.text, planned.path, title, vault);
  if (!written.written) {
    if (self) m_lastWriteError = written.error;
    co_return std::nullopt;
  }
  if (self) m_lastWriteError.reset();

  SavedNote saved;
  saved.file = written.written->file;
  saved.title = title;
  saved.summary = generation.summary;
  saved.notes = generation.notes;
  saved.lines = lines;
  saved.failure = generation.failure;
  saved.unparsed = generation.unparsed;
  saved.tooShort = tooShort;
  saved.brain = brainKind;
  co_return saved;
}

QCoro::Task<NoteRegeneration> MeetingPipeline::regenerateNote(QString file, QList<AttributedLine> lines,
                                                              QString transcript, QStringList attendees,
                                                              std::optional<QString> title,
                                                              std::optional<NoteStyle> style) {
  const QPointer<MeetingPipeline> self(this);
  const QString plain = lines.isEmpty() ? text::trimWhite(transcript) : transcriptPlainText(lines);
  if (plain.isEmpty() || isTooShort(lines, transcript)) co_return NoteRegeneration{};

  const std::optional<QString> noteText = VaultStore::readText(file);
  const SpeakerNameMap namesByHand = noteText ? frontmatterSpeakerNames(*noteText) : SpeakerNameMap{};
  const QHash<QString, QString> knownNames = speakerNamesByLabel(namesByHand);
  const QString shownTitle = text::trimWhite(title.value_or(QString()));
  std::optional<QString> oldTitle = shownTitle.isEmpty() ? std::nullopt : std::optional<QString>(shownTitle);
  std::optional<QString> oldSummary;
  if (noteText) {
    if (!oldTitle) oldTitle = VaultStore::frontmatterValue(QStringLiteral("title"), *noteText);
    oldSummary = VaultStore::frontmatterValue(QStringLiteral("summary"), *noteText);
  }
  const bool namesFromCalendar = VaultStore::speakerNamesFromCalendar(file);
  const NoteStyle noteStyle = regenerationStyle(style, noteText);

  const NoteGeneration generation =
      co_await generateNote(plain, attendees, knownNames, namesFromCalendar, noteStyle);
  // A pipeline replaced meanwhile counts as cancelled.
  if (!self) co_return NoteRegeneration{};
  if (generation.notes.isEmpty()) co_return NoteRegeneration{std::nullopt, generation.failure};

  const QString notes = mergingSpeakerNames(namesByHand, generation.notes);
  const QString fallback = titleFromSummary(generation.summary).value_or(titleFromTranscript(plain));
  RegeneratedNoteInput input;
  input.notes = notes;
  input.title = chooseRegeneratedTitle(title, generation.title, fallback, automaticTitles(plain, oldSummary));
  input.summary = generation.summary;
  input.previousTitle = oldTitle;
  input.previousSummary = oldSummary;
  input.styleSwitch = featureSwitch(FeatureSwitch::NoteStyles, true);
  input.style = noteStyle;

  // The job and its task are named: GCC 12 destroys a temporary with
  // non-trivial members inside a co_await expression twice.
  auto rewrite = runInWriteChain([file, input] { return applyRegeneratedNote(file, input); });
  const BrainKind brainKind = m_brainKind;
  const RegeneratedNoteResult written = co_await rewrite;
  // The file is rewritten by now: the result still goes back, even to the
  // caller of a pipeline that was replaced meanwhile.
  if (!written.saved) {
    const QString message = QString::fromLatin1(kNoteNotWritten);
    if (self) m_lastWriteError = message;
    co_return NoteRegeneration{std::nullopt,
                               NoteFailure{message, true, QStringLiteral("write_failed"), false, std::nullopt}};
  }

  QHash<QString, QString> speakerMap =
      namesFromCalendar ? parseSpeakersSection(notes, attendees) : QHash<QString, QString>{};
  speakerMap.insert(knownNames);  // names the user gave by hand win

  SavedNote saved;
  saved.file = file;
  saved.title = written.title;
  saved.summary = written.summary;
  saved.notes = notes;
  saved.lines = relabelSpeakers(speakerMap, lines);
  if (!written.styleSaved) saved.writeWarning = QString::fromLatin1(kStyleNotSaved);
  saved.unparsed = generation.unparsed;
  saved.brain = brainKind;
  co_return NoteRegeneration{saved, std::nullopt};
}

SerialExecutor& MeetingPipeline::noteWriteChain() {
  // Never destroyed, like the vault's git strand: a rewrite may still run
  // when the process exits.
  static auto* chain = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.noteWriteChain"));
  return *chain;
}

void MeetingPipeline::discardNote(const QString& file) { discardNoteFile(file, vaultFolder()); }

}  // namespace brevio
