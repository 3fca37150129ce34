// INI files on any bytes: read every section and value, change one value, write the file and read it back.
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/testing/FuzzSupport.h"

#include <algorithm>

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString file = mv::fuzzing::scratchFile(QStringLiteral("input.ini"), bytes);
    QString firstSection;
    QString firstKey;
    {
        IniFile ini(file, false);
        StringList sections;
        ini.readSections(sections);
        for (int i = 0; i < sections.count(); ++i) {
            StringList keys;
            ini.readSection(sections[i], keys);
            StringList lines;
            ini.readSectionValues(sections[i], lines);
            for (int k = 0; k < keys.count(); ++k) {
                ini.readString(sections[i], keys[k], QString());
                ini.readInteger(sections[i], keys[k], 0);
                ini.readFloat(sections[i], keys[k], 0);
                ini.readBool(sections[i], keys[k], false);
                try {
                    ini.readDateTime(sections[i], keys[k], 0);
                } catch (const Exception &) {
                }
                // A key that begins like a section or a comment line reads back as one in any INI
                // reader once its value ends in "]": not a key to test the round trip with. Nor is a
                // name beyond ASCII: the file keeps its bytes, and a new value in place of the one byte
                // that made the file Windows-1252 makes it read as UTF-8 afterwards.
                const auto ascii = [](const QString &AName) {
                    return std::all_of(AName.begin(), AName.end(),
                                       [](QChar c) { return c.unicode() < 0x80; });
                };
                const bool plainKey = !keys[k].startsWith(QLatin1Char('[')) &&
                                      !keys[k].startsWith(QLatin1Char(';')) && ascii(keys[k]) &&
                                      ascii(sections[i]);
                if (firstKey.isEmpty() && plainKey) {
                    firstSection = sections[i];
                    firstKey = keys[k];
                }
            }
        }
        // A written value reads back as written, in this file and after a save.
        const QString section = firstSection.isEmpty() ? QStringLiteral("Fuzz") : firstSection;
        const QString key = firstKey.isEmpty() ? QStringLiteral("Key") : firstKey;
        const QString value = QStringLiteral("wert = mit; Zeichen [x]");
        ini.writeString(section, key, value);
        if (ini.readString(section, key, QString()) != value)
            mv::fuzzing::fail("a written value reads back differently", section + QLatin1Char('/') + key);
        ini.updateFile();
        IniFile again(file, false);
        if (again.readString(section, key, QString()) != value)
            mv::fuzzing::fail("a saved value reads back differently", section + QLatin1Char('/') + key);
    }
    return 0;
}
