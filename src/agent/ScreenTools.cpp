#include "agent/ScreenTools.h"

#include "agent/Graphemes.h"
#include "agent/VaultTools.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/media/HeicImage.h"
#include "screen/ScreenContextStore.h"
#include "screen/ScreenFrameSet.h"
#include "ui/TimeCode.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevio::ScreenTools {

BREVIO_LOG_CATEGORY(lcScreenContext, "ScreenContext")

namespace {

constexpr qsizetype kMaxImages = 6;
constexpr int kMaxImageSide = 1280;
constexpr int kJpegQuality = 75;

const QString kNoFrames = QStringLiteral("No screen frames were kept for this meeting.");

[[noreturn]] void refuse(const QString& message) { throw VaultTools::ToolError{message}; }

std::optional<QByteArray> jpegOf(const QString& path) {
  QImage image = readPicture(path);
  if (image.isNull()) return std::nullopt;
  const int longer = std::max(image.width(), image.height());
  if (longer > kMaxImageSide) {
    const double scale = double(kMaxImageSide) / double(longer);
    const QSize size(std::max(1, int(std::lround(scale * image.width()))),
                     std::max(1, int(std::lround(scale * image.height()))));
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull()) return std::nullopt;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  return bytes;
}

struct FramePage {
  QJsonObject json;
  QList<QByteArray> images;
};

FramePage readPage(const Query& query, const QString& session, const QString& screensRoot) {
  if (!isSafeSessionId(session)) refuse(kNoFrames);
  const QString folder = screensRoot + u'/' + session;
  if (const auto days = ScreenContextStore::expiryMarker(folder)) {
    refuse(QStringLiteral("This meeting's screen frames and their text expired after %1 days (Tavlin Settings \u203A "
                          "Calls \u203A Include screen \u203A Keep screenshots).")
               .arg(*days));
  }
  const std::optional<ScreenFrameSet> kept = loadSessionFrames(session, screensRoot);
  if (!kept) refuse(kNoFrames);
  const QList<ScreenFrame>& frames = kept->frames;

  const QList<ScreenFrame> selected = selectFrames(frames, query.atSeconds, query.startSeconds, query.endSeconds);
  const qint64 total = selected.size();
  const qint64 first = query.offset ? std::clamp<qint64>(*query.offset, 0, total) : 0;
  const qint64 budget = query.maxChars ? std::clamp<qint64>(*query.maxChars, 100, 200000) : 50000;

  QList<ScreenFrame> pageFrames;
  qint64 used = 0;
  for (qint64 i = first; i < total; ++i) {
    const qint64 size = graphemeCount(selected[i].ocr) + graphemeCount(selected[i].description);
    if (!pageFrames.isEmpty() && used + size > budget) break;
    used += size;
    pageFrames.append(selected[i]);
  }
  const qint64 next = first + pageFrames.size();

  FramePage page;
  QJsonArray frameArray;
  for (const ScreenFrame& frame : pageFrames) {
    bool attached = false;
    if (page.images.size() < kMaxImages) {
      // The index names the file; a damaged one must not hand the agent a picture from elsewhere.
      if (const auto file = resolvedInside(folder, frame.file)) {
        if (auto jpeg = jpegOf(*file)) {
          page.images.append(*jpeg);
          attached = true;
        }
      }
    }
    frameArray.append(QJsonObject{{"at", formatTimeCode(frame.elapsed)},
                                  {"seconds", frame.elapsed},
                                  {"source", frame.source},
                                  {"text", frame.ocr},
                                  {"description", frame.description},
                                  {"image", attached}});
  }

  QJsonObject out{{"id", query.id},
                  {"frames", frameArray},
                  {"total_frames", qint64(frames.size())},
                  {"recording", session},
                  {"offset", first}};
  if (next < total) out.insert("next_offset", next);
  if (total > 0) {
    QStringList hints;
    if (page.images.size() < pageFrames.size()) {
      hints.append(QStringLiteral("Images are attached for the first %1 frames only (in order). Narrow "
                                  "start_seconds/end_seconds or use at_seconds to see the others.")
                       .arg(page.images.size()));
    }
    if (next < total)
      hints.append(QStringLiteral("More frames follow: call again with offset %1 and recording \"%2\".").arg(next).arg(session));
    if (!hints.isEmpty()) out.insert("hint", hints.join(u' '));
  } else {
    const auto earliest = std::min_element(frames.cbegin(), frames.cend(), [](const auto& a, const auto& b) {
      return a.elapsed < b.elapsed;
    });
    out.insert("hint", QStringLiteral("No frame was on screen yet at that time; the first one is at %1.")
                           .arg(formatTimeCode(earliest->elapsed)));
  }
  page.json = out;
  qCInfo(lcScreenContext) << "screen-context: agent fetched frames" << pageFrames.size() << ", images"
                          << page.images.size();
  return page;
}

}  // namespace

QString resolveSession(const QString& id, const QString& screensRoot) {
  if (id.startsWith(QStringLiteral("processing/")) || id == QLatin1String("live"))
    return VaultTools::screenSessionId(id, QString(), screensRoot);
  const VaultTools::ResolvedNote note = VaultTools::resolveNote(id);
  return VaultTools::screenSessionId(id, note.text, screensRoot);
}

QList<ScreenFrame> selectFrames(QList<ScreenFrame> frames, std::optional<double> at, std::optional<double> start,
                                std::optional<double> end) {
  std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.elapsed < b.elapsed; });
  if (at) {
    QList<ScreenFrame> showing;
    for (const ScreenFrame& frame : frames)
      if (frame.elapsed <= *at) showing = {frame};
    return showing;
  }
  if (!start && !end) return frames;
  const double from = start.value_or(0);
  const double to = end.value_or(std::numeric_limits<double>::infinity());
  QList<ScreenFrame> selected;
  std::optional<ScreenFrame> alreadyShowing;
  for (const ScreenFrame& frame : frames) {
    if (frame.elapsed < from) alreadyShowing = frame;
  }
  if (alreadyShowing) selected.append(*alreadyShowing);
  for (const ScreenFrame& frame : frames)
    if (frame.elapsed >= from && frame.elapsed <= to) selected.append(frame);
  return selected;
}

Page getScreen(const Query& query, const QString& screensRoot) {
  const QString session = resolveSession(query.id, screensRoot);
  if (query.recording && *query.recording != session) {
    refuse(QStringLiteral("The meeting behind \"%1\" changed since the last page: a new recording started. Read the "
                          "earlier meeting by its note id from recent_meetings.")
               .arg(query.id));
  }
  FramePage page;
  if (QFileInfo(screensRoot).isDir()) {
    ScreenFolderReadLock lock(screensRoot);
    if (!lock.isHeld())
      refuse(QStringLiteral("Tavlin's screen frames could not be opened safely right now. Try again in a moment."));
    page = readPage(query, session, screensRoot);
  } else {
    page = readPage(query, session, screensRoot);
  }
  return {VaultTools::encodeAnswer(page.json), page.images};
}

}  // namespace brevio::ScreenTools
