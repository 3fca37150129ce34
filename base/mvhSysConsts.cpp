/*
 * Supplies the password scrambler's two character tables and its two adjustable values, a default
 * key and a fallback text. The tables are fixed at compile time, while the two values live in
 * file-level variables shared by the functions below. startSysConsts fills them from the settings
 * file, and a getter called before that, or after finishSysConsts, installs the built-in defaults
 * first.
 */
#include "base/mvhSysConsts.h"

#include "base/mvuAppEnvironment.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <QtGlobal>

namespace mv {

namespace {

// Table B is table A with two more characters; one literal keeps the two in step.
#define MV_SCRAMBLER_TABLE_A                                                                                 \
    u",4a>$im7E\u00D6s<\u00FC'\u00E45eu_;yG*tQ-=K/]wUkj6YgnF:NR?SJ[I20)xr\u00F6d%\".|AM~p#cXWoh&D+ "         \
    u"Vv9{PZ}\\z83\u00DC!f@ClTLO^B(b1Hq\u00C4\u00DF"
constexpr QStringView tableA = MV_SCRAMBLER_TABLE_A;
constexpr QStringView tableB = MV_SCRAMBLER_TABLE_A u"\u00A7\u00B0";
#undef MV_SCRAMBLER_TABLE_A

// The values the installations before these settings used; kept so their stored passwords stay readable.
const char16_t defaultScramblerKey[] = u"Bertold Fenmaris Planungsbuerokollegen";
const char16_t defaultPasswordFallback[] = u"lupovretkaminzo";

const QString settingsSection = QStringLiteral("Scrambler");

QString g_defaultKey;
QString g_passwordFallback;
// Tells unloaded values from loaded ones. The strings can't show this themselves, because a loaded
// fallback text may be empty.
bool g_loaded = false;

void useDefaults()
{
    g_defaultKey = QString::fromUtf16(defaultScramblerKey);
    g_passwordFallback = QString::fromUtf16(defaultPasswordFallback);
    g_loaded = true;
}

} // namespace

QStringView ScramblerTableA()
{
    // Stops the build when an edit to the shared literal changes the number of characters.
    static_assert(tableA.size() == 101, "table A holds 101 characters");
    return tableA;
}

QStringView ScramblerTableB()
{
    static_assert(tableB.size() == 103, "table B holds 103 characters");
    return tableB;
}

QString ScramblerDefaultKey()
{
    // After finishSysConsts this brings back the built-in key, not the one from the settings file,
    // which is read again only by loadScramblerSettings.
    if (!g_loaded)
        useDefaults();
    return g_defaultKey;
}

QString PasswordFallback()
{
    if (!g_loaded)
        useDefaults();
    return g_passwordFallback;
}

QString scramblerSettingsFileName()
{
    // An unknown folder gives an empty name rather than "/scrambler.ini", and
    // loadScramblerSettings then stops after setting the defaults.
    const QString folder = GetUserDataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/scrambler.ini");
}

void loadScramblerSettings(const QString &fileName)
{
    // Must come first: the current values serve as the defaults of both reads below, so a second
    // load doesn't inherit settings from an earlier file.
    useDefaults();
    if (fileName.isEmpty())
        return;
    try {
        const IniFile ini(fileName, false);
        const QString key = ini.readString(settingsSection, QStringLiteral("DefaultKey"), g_defaultKey);
        // Trim serves only for the test; the key is stored with its outer blanks, since they are
        // part of it.
        if (!Trim(key).isEmpty())
            g_defaultKey = key;
        g_passwordFallback =
            ini.readString(settingsSection, QStringLiteral("PasswordFallback"), g_passwordFallback);
    } catch (const Exception &) {
        // The key may already have been replaced when the second read fails, so both values are
        // reset together and never come from different sources.
        useDefaults();
        qWarning("Scrambler settings could not be read from %s; using the defaults",
                 qUtf8Printable(fileName));
    }
}

void startSysConsts()
{
    loadScramblerSettings(scramblerSettingsFileName());
}

void finishSysConsts()
{
    g_defaultKey.clear();
    g_passwordFallback.clear();
    g_loaded = false;
}

} // namespace mv
