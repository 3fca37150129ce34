#pragma once
// Points every folder the program may write to (its own folder variables and the XDG folders) into
// sub-folders of root, and gives Qt a private runtime folder there, so that test and fuzz runs never touch
// the user's real configuration or data.
#include <QString>

namespace mv::testing {

void redirectFolders(const QString &root);

} // namespace mv::testing
