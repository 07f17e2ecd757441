#pragma once

#include <QVector>
#include <QWidget>

namespace brevio {

// The loudness outline of an imported file as a row of rounded bars, the
// part already processed drawn darker. It only draws its two inputs.
class ImportWaveform : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kGap = 2;
  static constexpr double kMinimumBarWidth = 1;
  static constexpr double kMinimumBarHeight = 2;
  static constexpr double kProcessedOpacity = 0.85;
  static constexpr double kPendingOpacity = 0.35;

  explicit ImportWaveform(QWidget* parent = nullptr);

  void setPeaks(const QVector<double>& peaks);
  void setProgress(double progress);
  const QVector<double>& peaks() const { return m_peaks; }
  double progress() const { return m_progress; }

  // Width of each bar in a view `width` wide.
  static double barWidth(qsizetype peaks, double width);
  // Whether bar `index` of `peaks` counts as processed.
  static bool isProcessed(qsizetype index, qsizetype peaks, double progress);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVector<double> m_peaks;
  double m_progress = 0;
};

}  // namespace brevio
