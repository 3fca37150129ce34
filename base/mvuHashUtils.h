#pragma once
// 32-bit hash codes of names and values. The text hashes become the class numbers of the data layer
// (table and field names), so their results must stay the same in every build and on every machine.
// Every caller of the system passes 0 as the initial value.
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace mv {

// The case-insensitive text hash: the text in Windows-1252 (characters outside it become "?"), then
// mvHashAnsiBytes. 'abc' and 'ABC' give 0x3E36495D, the empty text 0xBD49D10D.
int32_t mvHashText(const QString &Text, int32_t InitVal = 0);
// The same routine under the name the data layer uses for table and field names.
int32_t mvHashIdentifier(const QString &Text, int32_t InitVal = 0);

// Bob Jenkins' lookup2 hash over the bytes, each byte first folded through the Windows-1252 upper-case
// table ("a".."z", 0x9A/0x9C/0x9E, 0xE0..0xFE except 0xF7, and 0xFF map to their capitals), so the result
// ignores the case of letters.
int32_t mvHashAnsiBytes(const QByteArray &Bytes, int32_t InitVal = 0);

// Bob Jenkins' lookup3 hashlittle over raw bytes (no folding). Zero bytes give 0xDEADBEEF + InitVal.
int32_t mvHashMemory(const void *Data, std::size_t Length, int32_t InitVal = 0);

// mvHashMemory over the Variant's own bytes as the runtime lays them out: Empty and Null hash no bytes;
// Smallint/Word 2 bytes; Integer/LongWord/Single 4; Double/Currency/Date/Int64/UInt64 8; ShortInt/Byte 1;
// a Boolean one byte 0 or 1; OLE and Unicode strings their UTF-16 bytes; an ANSI string its Windows-1252
// bytes. Any other type (arrays, custom values) is a programming error: it is reported with a warning
// and gives 0.
int32_t mvBobJenkins(const Variant &V, int32_t InitVal = 0);

} // namespace mv
