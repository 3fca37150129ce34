/*
 * Walks a folder tree once per mask and adds a text line for each matching entry. FindFiles is the
 * short form of FindFilesEx, which splits the mask list and packs each mask with the options into
 * a Search. searchFolder reports and lists the matches of one folder, then calls itself for the
 * sub-folders, passing the same Search and a longer sub-path.
 */
#include "base/mvuFindFiles.h"

#include "base/mvuStrUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

namespace mv {

namespace {

// The list and the notification are borrowed from the caller of FindFilesEx and must outlive the
// search; onFound is null when no notification is set.
struct Search {
    QString folder;
    QString mask;
    StringList *list;
    bool recursive;
    bool withFolder;
    bool addDate;
    bool addSize;
    const TFileFoundEvent *onFound;
    bool includeDirs;
};

bool matchesMask(const QString &name, const QString &mask)
{
    // "*.*" stands for every name, with or without an extension.
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    return MatchesWildcard(name, mask, false);
}

void addLine(const Search &s, const QString &subPath, const QString &name, const QFileInfo *info)
{
    // The parts are joined as they stand, so folder and a non-empty subPath must already end in
    // "/". FindFiles and the recursion see to that; a direct caller of FindFilesEx has to do it.
    QString line = (s.withFolder ? s.folder : QString()) + subPath + name;
    // With the size alone a line reads "sub/a.txt=1234"; with both, the date-time text and a blank
    // precede the size.
    if (info && (s.addDate || s.addSize)) {
        line += QLatin1Char('=');
        if (s.addDate)
            line += DateTimeToStr(fromQDateTime(info->lastModified()));
        if (s.addDate && s.addSize)
            line += QLatin1Char(' ');
        if (s.addSize)
            line += QString::number(info->size());
    }
    s.list->add(line);
}

void searchFolder(const Search &s, const QString &subPath)
{
    const QString path = s.folder + subPath;
    QDir dir(path);
    if (!dir.exists())
        return;
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System;
    if (s.includeDirs)
        filters |= QDir::Dirs | QDir::NoDotAndDotDot;
    const QFileInfoList entries = dir.entryInfoList(filters, QDir::NoSort);

    // A folder search that matches every name also returns "." and "..": only the notification sees them.
    if (s.includeDirs && matchesMask(QStringLiteral("."), s.mask) && s.onFound) {
        for (const char *dots : {".", ".."}) {
            const QFileInfo info(path + QLatin1String(dots));
            (*s.onFound)(path, QLatin1String(dots), 0, fromQDateTime(info.lastModified()));
        }
    }
    for (const QFileInfo &info : entries) {
        const QString name = info.fileName();
        // Symbolic links whose target is gone are neither folder nor file and drop out here too.
        if (!info.isDir() && !info.isFile())
            continue; // sockets, devices and pipes are no files of a search
        if (!matchesMask(name, s.mask))
            continue;
        if (s.onFound && *s.onFound)
            (*s.onFound)(path, name, static_cast<int32_t>(info.size()), fromQDateTime(info.lastModified()));
        addLine(s, subPath, name, &info);
    }

    if (!s.recursive)
        return;
    // Listed separately and without the mask, so that "*.txt" also finds files in sub-folders
    // whose own names do not match.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &info : folders) {
        if (info.isSymLink())
            continue;
        searchFolder(s, subPath + info.fileName() + QLatin1Char('/'));
    }
}

} // namespace

void FindFiles(const QString &Folder, const QString &Masks, StringList &List, bool Recursive, bool WithFolder,
               bool IncludeDirs)
{
    FindFilesEx(IncludeTrailingPathDelimiter(Folder), QString(), Masks, List, Recursive, WithFolder, false, false,
                TFileFoundEvent(), IncludeDirs);
}

void FindFilesEx(const QString &Folder, const QString &SubPath, const QString &Masks, StringList &List,
                 bool Recursive, bool WithFolder, bool AddDate, bool AddSize, const TFileFoundEvent &OnFound,
                 bool IncludeDirs)
{
    // Empty pieces are skipped, so an empty mask list finds nothing. An entry that matches two
    // masks is listed twice, as in "*.txt;a*" for "a.txt".
    const QStringList masks = Masks.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &mask : masks) {
        // Trimming allows blanks after the separator, as in "*.txt; *.log".
        const Search search{Folder, mask.trimmed(), &List, Recursive, WithFolder,
                            AddDate, AddSize, OnFound ? &OnFound : nullptr, IncludeDirs};
        searchFolder(search, SubPath);
    }
}

} // namespace mv
