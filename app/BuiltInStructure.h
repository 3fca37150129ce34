#pragma once
// The program's built-in structure text (the raw data resource "DBSTRUC"): the tables, fields and indexes
// that its SQLite database must have, in the form the structure update reads (data/mvcDBUpdate.h). The text
// is ASCII with CR LF line ends and is embedded from app/resources/structure.txt.
#include <QString>

namespace mv {

// The Qt resource path of the text.
QString builtInStructurePath();
// The text as stored; empty when the resource is missing from the program.
QString builtInStructureText();

} // namespace mv
