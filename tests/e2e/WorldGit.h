#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brevio::e2e {

class World;

// Writes a file of the world, making the folders on its way.
bool writeWorldFile(const QString& path, const QByteArray& content);

// git in `folder` as the user runs it from a terminal, with an identity of
// its own; its exit code.
int gitIn(World& world, const QString& folder, const QStringList& arguments);

// What git in `folder` prints, trimmed.
QString gitOutputIn(World& world, const QString& folder, const QStringList& arguments);

}  // namespace brevio::e2e
