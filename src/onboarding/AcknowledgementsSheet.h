#pragma once

#include "onboarding/Acknowledgement.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace brevio {

// The sheet that credits the components the app is built on: a list of them
// with their licences and addresses, and for one of them its full licence
// text. "Done" runs `onClose`; the presenter removes the sheet.
class AcknowledgementsSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kSize{500, 580};

  AcknowledgementsSheet(std::function<void()> onClose, std::optional<Acknowledgement> open = std::nullopt,
                        QWidget* parent = nullptr);

  QSize sizeHint() const override { return kSize; }

  // The entry whose licence shows, or none while the list shows.
  const std::optional<Acknowledgement>& openEntry() const { return m_open; }
  void showLicense(const Acknowledgement& entry);
  void showList();
  // The paragraphs the licence view holds now.
  QStringList shownParagraphs() const { return m_paragraphs; }
  // The links the licence view offers now, in order.
  QList<QUrl> shownLinks() const { return m_links; }

 private:
  QWidget* buildList();
  QWidget* buildRow(const Acknowledgement& entry, QWidget* parent);
  void fillDetail();

  std::function<void()> m_onClose;
  std::optional<Acknowledgement> m_open;
  QStackedWidget* m_pages = nullptr;
  QWidget* m_detail = nullptr;
  QStringList m_paragraphs;
  QList<QUrl> m_links;
};

}  // namespace brevio
