/*
 * Reads the structure text from the embedded Qt resource on each call and decodes it as Latin-1.
 */
#include "app/BuiltInStructure.h"

#include <QFile>

namespace mv {

QString builtInStructurePath()
{
    return QStringLiteral(":/resources/structure.txt");
}

QString builtInStructureText()
{
    QFile file(builtInStructurePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

} // namespace mv
