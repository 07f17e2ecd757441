#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace brevio::e2e {

class World;

// The published Whisper base checkpoint (config, generation config,
// tokenizer, weights), linked into the world's data folder where the app's
// own download puts the base model, so the app finds it installed and loads
// it through its usual path. Fails with a sentence saying why when the
// weights cannot be had on this machine.
::testing::AssertionResult installRealWhisperBase(World& world);
// The same for the published large-v3-turbo checkpoint, where the app's own
// download puts the large model.
::testing::AssertionResult installRealWhisperLarge(World& world);

// Whether the app loaded the real model `variant` (and not the stand-in) for
// its speech; the log lines that say otherwise when not.
::testing::AssertionResult transcribedWithRealWhisper(const QString& appLog,
                                                      const QString& variant = QStringLiteral("openai_whisper-base"));

// Decodes a recorded human prompt of the telephony core sounds (Debian's
// asterisk-core-sounds-en-g722) by its name ("queue-youarenext") and plays
// it into `sink`; returns when played. Its words: test::promptWords().
bool playVoicePrompt(World& world, const QString& sink, const QString& name);

// One line of a note's transcript: "[m:ss] Speaker: words".
struct TranscriptLine {
  QString speaker;
  QString words;
  int seconds = 0;  // its time code, from the recording's start
};
// The note's transcript lines, in order.
QList<TranscriptLine> transcriptLines(const QString& notePath);
// The words of the lines whose speaker is (or, with `others`, is not) "You".
QString wordsOf(const QList<TranscriptLine>& lines, bool others);

// How badly one utterance is found somewhere in `heard`: the fewest word
// edits turning it into any run of heard words, over its own words (both
// normalised as test::wordErrorRate() does). 0 when it is there word for word.
double utteranceErrorRate(const QString& utterance, const QString& heard);

}  // namespace brevio::e2e
