#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <span>

namespace brevio {

inline constexpr char kDictationKeepLastAudioKey[] = "dictationKeepLastAudio";

// The three folders of kept takes inside the data folder (made 0700 when
// first written): debugging copies, lost takes, takes parked for Whisper.
QString dictationDebugFolder();
QString dictationUnrecoveredFolder();
QString dictationParkedFolder();

// "dictation-yyyyMMdd-HHmmss-SSS.wav" in local time: names sort in time order.
QString dictationAudioFileName(const QDateTime& takeDate);

// A mono 32-bit float WAVE file of the samples, unchanged. On failure it logs,
// removes the partial file and returns false.
bool writeDictationWAV(std::span<const float> samples, const QString& path, double sampleRate);

// A debugging copy, only while `dictationKeepLastAudio` is on; keeps the 5
// newest. The written file's path, or none.
std::optional<QString> keepSessionAudioForDebugging(std::span<const float> samples, const QDateTime& takeDate,
                                                    double sampleRate);
// The audio of a lost take, in "dictation-unrecovered"; keeps the 5 newest.
std::optional<QString> keepDictationAudio(std::span<const float> samples, const QDateTime& takeDate, double sampleRate);
// A take parked until Whisper is ready; drops parked files older than a day
// (by name). The parked file's name, or none.
std::optional<QString> parkDictationAudio(std::span<const float> samples, const QDateTime& takeDate, double sampleRate);
// Moves a parked file to "dictation-unrecovered"; its name there, or none.
std::optional<QString> rescueParkedDictationAudio(const std::optional<QString>& name);
void removeParkedDictationAudio(const std::optional<QString>& name);
// At launch (no other copy running): every parked file becomes a lost take.
void sweepParkedDictationAudio();
// Keeps the `keep` newest ".wav" files of the folder; other files stay.
void pruneDictationAudio(const QString& folder, int keep);

}  // namespace brevio
