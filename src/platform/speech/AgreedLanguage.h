#pragma once

#include "platform/speech/Recognizer.h"

#include <QStringList>

#include <optional>

namespace brevio {

// What several windows' readings say of the language: each reading weighs by
// how sure it is that its window holds speech (one minus its no-speech
// probability; 1 when the reading has none), a window the model takes for
// silence (no-speech above 0.6) not at all. A reading whose window a voice
// measure heard voice in (`voiced`, a flag per reading; empty when none was
// measured) weighs 1 whatever its no-speech: the model reads a voiced window
// in a language it does not expect as silence. The language whose weighted
// mean probability is highest, when that mean is at least 0.5. One reading
// alone gives its window's language when the window holds voice and the
// model is sure of it: noise or silence never chooses a language.
std::optional<QString> agreedLanguage(const QVector<LanguageDetection>& readings, const QVector<bool>& voiced = {});

// The languages other than `language` that a reading of a voiced window gives
// a probability of at least 0.2: a window read mostly as one language that
// also hears another may open on a part in that other one (a short English
// closing before more German), which the window's one language would turn
// into the other's words. Where a voice measure heard voice in the window
// (`voiced`), its no-speech does not count: a window of a language the model
// did not expect reads as silence.
QStringList otherLanguagesHeard(const LanguageDetection& reading, const QString& language, bool voiced = false);

// The language of a part of a window read alone, when it is not the one the
// window is decoded in (`windowLanguage`): among that one and those the whole
// window's reading also heard (`heard`, from otherLanguagesHeard), the one
// the part's reading finds likeliest, at a probability of at least 0.2, when
// the part holds voice: a voice measure heard it there (`voiced`), or else
// its no-speech is at most 0.6. A short part read alone is a guess among many
// languages; the window's reading settles which guesses are speech.
std::optional<QString> partLanguage(const LanguageDetection& part, const QString& windowLanguage, const QStringList& heard,
                                    bool voiced = false);

// The language the readings of the voiced parts of one turn (a speaker's
// speech between long quiets) agree on, each counting whatever its no-speech
// (agreedLanguage), when it is another than `windowLanguage`: a part read
// alone beside a quiet may be only half sure of its language, and the turn's
// sentences together are surer. A turn that reads as the window's language
// says nothing more of its parts than the window does.
std::optional<QString> turnLanguage(const QVector<LanguageDetection>& turn, const QString& windowLanguage);

// The languages a part that opens a turn after a long quiet may be in besides
// `windowLanguage`: those the whole window's reading heard (`heardInWindow`),
// and those the part's own reading gives at least 0.2 and twice what it gives
// the window's. The window's reading is of the speech before the quiet as
// much as of the part, and a sentence in another language after the quiet
// may not show in it; a short English sentence read alone scatters its
// reading ("th 0.20, en 0.20"), which proves nothing.
QStringList languagesHeardInTurn(const QStringList& heardInWindow, const LanguageDetection& part,
                                 const QString& windowLanguage);

// Whether a part of a window may be in another language than the window's,
// `windowLanguage`, so that the text the window decodes over it is looked
// at, and, where that shows another language, the part is encoded alone:
// the part's stretch of the window's encoder output read alone (`within`)
// reads as another language or is unsure of the window's, or, where the
// model's encoding blends a part into the window around it
// (`encodingBlendsParts`), the window's reading (`window`) is less than
// certain of its language. Base keeps a sentence of another language apart
// in its encoding, while its readings of whole windows in one language are
// seldom certain (0.77 to 0.99), so there the window's reading says nothing
// of its parts; the large model's encoding of a part follows the window
// around it (German inside English reads as English there), but its reading
// of a window in one language is certain, and of one that holds another
// language not. A window read as certainly one language whose every part
// reads surely as that one within it is in that language throughout.
bool doubtsPartLanguage(const LanguageDetection& window, const LanguageDetection& within, const QString& windowLanguage,
                        bool encodingBlendsParts);

// Whether a part's language, `language`, is one someone in the recording
// speaks: the window's, one the window's or the recording's readings heard
// (`heard`), one the part's stretch of the window's encoding gives some
// weight (`within`), or one the part's own reading (`part`) is unmistakable
// of. A German sentence read alone can give Thai 0.7, of which the window
// holds no trace; a German sentence inside English keeps a little German in
// the window's encoding of it.
bool someoneSpeaks(const QString& language, const QString& windowLanguage, const QStringList& heard,
                   const LanguageDetection& within, const LanguageDetection& part);

}  // namespace brevio
