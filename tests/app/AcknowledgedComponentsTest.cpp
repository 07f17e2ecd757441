// Every library the built program links and every program it runs is
// credited in the acknowledgements with its licence.

#include "onboarding/Acknowledgement.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// The libraries the program names as needed, as the dynamic section lists
// them (sonames).
QStringList neededLibraries(const QString& program) {
  QProcess reader;
  reader.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), program});
  if (!reader.waitForFinished(30000) || reader.exitCode() != 0) return {};
  QStringList names;
  static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[([^\]]+)\])"));
  for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n')) {
    const QRegularExpressionMatch match = needed.match(line);
    if (match.hasMatch()) names << match.captured(1);
  }
  return names;
}

// The entry that credits a library, by the start of its soname; the C and
// C++ runtimes and the compiler's own (OpenMP included) come with the system
// and are not the program's own.
std::optional<QString> entryFor(const QString& soname) {
  static const QList<std::pair<QString, QString>> kEntries = {
      {QStringLiteral("libQt6"), QStringLiteral("qt")},           {QStringLiteral("libQCoro6"), QStringLiteral("qcoro")},
      {QStringLiteral("libqt6keychain"), QStringLiteral("qtkeychain")},
      {QStringLiteral("libcrypto"), QStringLiteral("openssl")},   {QStringLiteral("libssl"), QStringLiteral("openssl")},
      // Avahi's libraries start as FFmpeg's do: they are looked at first.
      {QStringLiteral("libavahi"), QStringLiteral("avahi")},
      {QStringLiteral("libav"), QStringLiteral("ffmpeg")},        {QStringLiteral("libswresample"), QStringLiteral("ffmpeg")},
      {QStringLiteral("libpulse"), QStringLiteral("pulseaudio")}, {QStringLiteral("libical"), QStringLiteral("libical")},
      {QStringLiteral("libX"), QStringLiteral("xlib")},           {QStringLiteral("libsystemd"), QStringLiteral("systemd")},
      {QStringLiteral("libz."), QStringLiteral("zlib")},          {QStringLiteral("libqrencode"), QStringLiteral("qrencode")},
      {QStringLiteral("libopenblas"), QStringLiteral("openblas")}, {QStringLiteral("libdnnl"), QStringLiteral("onednn")},
      {QStringLiteral("libpocketsphinx"), QStringLiteral("pocketsphinx")},
      {QStringLiteral("libsphinxbase"), QStringLiteral("sphinxbase")},
      {QStringLiteral("libheif"), QStringLiteral("libheif")},
  };
  for (const auto& [prefix, id] : kEntries)
    if (soname.startsWith(prefix)) return id;
  return std::nullopt;
}

bool isSystemRuntime(const QString& soname) {
  static const QStringList kRuntime = {QStringLiteral("libc."), QStringLiteral("libm."), QStringLiteral("libstdc++"),
                                       QStringLiteral("libgcc_s"), QStringLiteral("libgomp"), QStringLiteral("ld-linux"),
                                       QStringLiteral("libpthread"), QStringLiteral("libdl.")};
  for (const QString& prefix : kRuntime)
    if (soname.startsWith(prefix)) return true;
  return false;
}

bool credited(const QString& id) {
  for (const Acknowledgement& entry : allAcknowledgements())
    if (entry.id == id) return true;
  return false;
}

TEST(AcknowledgedComponents, EveryLinkedLibraryIsCredited) {
  const QStringList libraries = neededLibraries(QStringLiteral(TAVLIN_EXECUTABLE));
  ASSERT_FALSE(libraries.isEmpty()) << "readelf could not read the program";
  for (const QString& library : libraries) {
    if (isSystemRuntime(library)) continue;
    const std::optional<QString> id = entryFor(library);
    EXPECT_TRUE(id) << library.toStdString() << " is linked but not known to the acknowledgements";
    if (id) {
      EXPECT_TRUE(credited(*id)) << library.toStdString() << " is linked but not credited as " << id->toStdString();
    }
  }
}

// The programs the app hands work to: text recognition and the notes'
// history.
TEST(AcknowledgedComponents, EveryProgramItRunsIsCredited) {
  for (const char* id : {"tesseract", "git"}) EXPECT_TRUE(credited(QString::fromLatin1(id))) << id;
}

}  // namespace
}  // namespace brevio
