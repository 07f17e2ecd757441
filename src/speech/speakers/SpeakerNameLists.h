#pragma once

#include "ui/AttributedLine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>

namespace brevio {

// The names a note gives its speakers, kept in two places: the front matter's
// `speakers` list ("Speaker 2: Ana") and the "## Speakers" section before the
// transcript; transcript lines carry the name in use. Pure text functions.

using SpeakerEntry = std::pair<QString, QString>;  // label, name
using SpeakerNameMap = std::map<QString, QString>;  // label → name, in label order

SpeakerNameMap frontmatterSpeakerNames(const QString& text);
// The same names keyed for lookup, as relabelling and the note prompt take them.
QHash<QString, QString> speakerNamesByLabel(const SpeakerNameMap& names);
QList<SpeakerEntry> speakersSectionEntries(const QString& text);
QString settingSpeakersSection(const QList<SpeakerEntry>& entries, const QString& text);
QString mergingSpeakerNames(const SpeakerNameMap& names, const QString& text);
QString settingFrontmatterSpeakerNames(const SpeakerNameMap& names, const QString& text);

// A typed name made safe for a transcript line: no ":", brackets, quotes or
// line breaks, single spaces, at most 40 characters.
QString cleanSpeakerName(const QString& typed);
// "You" is never renamed nor taken; the names must differ and not be empty.
bool isAcceptableRename(const QString& from, const QString& to);
bool canRenameSpeaker(const QString& name, bool enabled);

// The labels that carry `name`, from the section then the front matter; the
// name itself when none does (it is then a label).
QStringList speakerLabels(const QString& name, const QString& text);

QString renamingTranscriptLine(const QString& line, const QString& from, const QString& to);
QString renamingTranscriptSpeaker(const QString& text, const QString& from, const QString& to);
// Renames a speaker throughout a note: its transcript lines, its section
// entries and its front matter names. The text is returned unchanged when the
// rename is not acceptable or the note has no transcript.
QString renamingSpeaker(const QString& text, const QString& from, const QString& to);

QStringList uniqueSpeakers(const QList<AttributedLine>& lines);
// The speakers another one can be merged into: all but `current` and "You".
QStringList otherSpeakers(const QList<AttributedLine>& lines, const QString& current);

}  // namespace brevio
