#include "onboarding/Acknowledgement.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace brevio {

namespace {

QString& licenseFolder() {
  static QString folder = QStringLiteral(":/Acknowledgements");
  return folder;
}

Acknowledgement entry(const char* id, const char* name, const char* summary, const char* license, const char* url) {
  return {QString::fromLatin1(id), QString::fromUtf8(name), QString::fromUtf8(summary), QString::fromUtf8(license),
          QUrl(QString::fromLatin1(url)), std::nullopt};
}

QList<Acknowledgement> makeAll() {
  // The components the build links, the programs it runs and the models it
  // uses; the texts come from the packages the app is built with (see this
  // folder's CMakeLists).
  return {
      entry("whisper", "Whisper speech models (OpenAI)",
            "The speech-recognition models that transcribe meetings on this computer.", "MIT",
            "https://github.com/openai/whisper"),
      entry("pocketsphinx", "PocketSphinx and its US English model (Carnegie Mellon University)",
            "Transcribes without a download when no Whisper model is installed.", "BSD 2-Clause",
            "https://github.com/cmusphinx/pocketsphinx"),
      entry("sphinxbase", "SphinxBase", "The sound processing and model reading under PocketSphinx.", "BSD 2-Clause",
            "https://github.com/cmusphinx/sphinxbase"),
      entry("openblas", "OpenBLAS", "The matrix arithmetic that runs the speech models.", "BSD 3-Clause",
            "https://github.com/OpenMathLib/OpenBLAS"),
      entry("onednn", "oneDNN", "Runs the speech models' matrix products on the processor's matrix units.", "Apache 2.0",
            "https://github.com/oneapi-src/oneDNN"),
      entry("qt", "Qt 6", "The toolkit behind every window, the network requests and playback.", "LGPL 3.0",
            "https://www.qt.io"),
      entry("qcoro", "QCoro", "Coroutines for Qt, so waiting work reads as straight code.", "MIT",
            "https://github.com/qcoro/qcoro"),
      entry("qtkeychain", "QtKeychain", "Keeps your provider keys in the desktop's keyring.", "BSD 3-Clause",
            "https://github.com/frankosterfeld/qtkeychain"),
      entry("openssl", "OpenSSL", "The encryption of the team share and the checks of signed updates.", "Apache 2.0",
            "https://github.com/openssl/openssl"),
      entry("ffmpeg", "FFmpeg", "Writes the recordings and reads imported audio and video.", "LGPL 2.1 or later",
            "https://ffmpeg.org"),
      entry("pulseaudio", "PulseAudio client library", "Records the microphone and the sound of calls.",
            "LGPL 2.1 or later", "https://gitlab.freedesktop.org/pulseaudio/pulseaudio"),
      entry("libical", "libical", "Reads calendars, so meetings get their titles and attendees.",
            "LGPL 2.1 or MPL 2.0", "https://github.com/libical/libical"),
      entry("xlib", "Xlib and its extensions", "The global shortcut and the floating panel's place on screen.", "MIT",
            "https://gitlab.freedesktop.org/xorg/lib/libx11"),
      entry("systemd", "libsystemd", "Writes the app's log to the system journal.", "LGPL 2.1 or later",
            "https://github.com/systemd/systemd"),
      entry("zlib", "zlib", "Measures how repetitive a transcript is, so a stuck transcription is caught.", "zlib", "https://zlib.net"),
      entry("qrencode", "libqrencode", "Draws the code your phone reads to pair with this computer.", "LGPL 2.1 or later",
            "https://fukuchi.org/works/qrencode/"),
      entry("avahi", "Avahi client library", "Lets your phone find this computer on the local network while pairing.",
            "LGPL 2 or later", "https://avahi.org"),
      entry("libheif", "libheif", "Stores the screen pictures kept beside a recording as HEIC.", "LGPL 3.0 or later",
            "https://github.com/strukturag/libheif"),
      entry("tesseract", "Tesseract and its English model",
            "Reads the text in the screen pictures kept beside a recording.", "Apache 2.0",
            "https://github.com/tesseract-ocr/tesseract"),
      entry("git", "Git", "Keeps the history of your notes folder, so an earlier version is never lost.", "GPL 2.0",
            "https://git-scm.com"),
  };
}

}  // namespace

const QList<Acknowledgement>& allAcknowledgements() {
  static const QList<Acknowledgement> all = makeAll();
  return all;
}

QString licenseText(const Acknowledgement& entry) {
  QFile file(QDir(licenseFolder()).filePath(entry.id + QStringLiteral(".txt")));
  if (file.open(QIODevice::ReadOnly)) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(file.readAll());
    if (!utf8.hasError()) return text;
  }
  return entry.name + QLatin1Char('\n') + entry.license + QLatin1Char('\n') + entry.url.toString();
}

void setLicenseFolder(const QString& folder) { licenseFolder() = folder; }

QString linkLabel(const QUrl& url) {
  QString label = url.toString();
  label.remove(QStringLiteral("https://"));
  while (label.startsWith(QLatin1Char('/'))) label.remove(0, 1);
  while (label.endsWith(QLatin1Char('/'))) label.chop(1);
  return label;
}

}  // namespace brevio
