// The window's edge of the shared texts: a path the operator typed or picked, as a QString, in
// the component's form.
#pragma once

#include <QFile>
#include <QString>

#include "OperatorTexts.h"

// The name's bytes as the file system has them (QFile::encodeName), in the component's form.
inline WideString WindowComponentPath(const QString& path) {
  return ComponentPath(QFile::encodeName(path).toStdString());
}
