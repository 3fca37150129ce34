#pragma once
// Collecting the files (and optionally the folders) of a folder tree that match a list of masks, one line
// per entry. Masks follow the usual file-mask rules ("*", "?", letter case ignored, "*.*" matches every
// name). Paths use "/"; lines hold the path below the searched folder unless WithFolder asks for the full
// path.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <cstdint>

namespace mv {

// Told about every entry before its line is added (also about "." and ".." of a folder search): the
// searched path (Folder + SubPath), the entry name, its size cut to 32 bits and its local time stamp.
using TFileFoundEvent = MethodRef<void(const QString &APath, const QString &AName, int32_t ASize, TDateTime ATime)>;

// FindFilesEx with a trailing "/" added to Folder, an empty sub-path, no date or size and no notification.
void FindFiles(const QString &Folder, const QString &Masks, StringList &List, bool Recursive, bool WithFolder,
               bool IncludeDirs = false);

// Masks are separated by ";" and searched one after the other over the whole tree, so all lines of the
// first mask come first; within a mask the tree is walked depth-first, a folder's own entries before its
// sub-folders'. A line is [Folder] + SubPath + name, then with AddDate and/or AddSize "=" + the date-time
// text (global settings) + " " + the size. "." and ".." are never listed; a missing folder gives nothing.
// Sub-folders reached through a symbolic link are not searched, so a link loop cannot hang the search.
void FindFilesEx(const QString &Folder, const QString &SubPath, const QString &Masks, StringList &List,
                 bool Recursive, bool WithFolder, bool AddDate, bool AddSize, const TFileFoundEvent &OnFound,
                 bool IncludeDirs = false);

} // namespace mv
