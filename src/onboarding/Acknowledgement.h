#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace brevio {

// One outside component or model the app is built on.
struct Acknowledgement {
  QString id;  // also the base name of its licence text
  QString name;
  QString summary;
  QString license;
  QUrl url;
  std::optional<QUrl> licenseURL;

  bool operator==(const Acknowledgement&) const = default;
};

// Every credited component, in the order the sheet lists them.
const QList<Acknowledgement>& allAcknowledgements();

// The component's licence as shipped with the app (the packager's copyright
// file of the library), or, without one, its name, licence and address on
// three lines.
QString licenseText(const Acknowledgement& entry);
// Where the licence texts are read (":/Acknowledgements" unless set).
void setLicenseFolder(const QString& folder);

// An address as a link shows it: without "https://" and without slashes at
// either end.
QString linkLabel(const QUrl& url);

}  // namespace brevio
