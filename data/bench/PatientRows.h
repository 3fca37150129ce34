#pragma once
// The patient rows the insert benchmarks write: the columns delivery fills and 10,000 rows of typical
// Austrian names, places and insurance numbers, the same in every benchmark so their figures compare.
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace mv::bench {

constexpr int kRows = 10000;

// The columns delivery writes for a patient.
inline const QStringList &patientFields()
{
    static const QStringList fields = {
        QStringLiteral("PATNachname"),          QStringLiteral("PATVorname"),
        QStringLiteral("PATSuchname"),          QStringLiteral("PATPrivStrasse"),
        QStringLiteral("PATPrivLand"),          QStringLiteral("PATPrivPLZ"),
        QStringLiteral("PATPrivOrtsname"),      QStringLiteral("PATSVNR"),
        QStringLiteral("PATGeschlecht"),        QStringLiteral("PATTitel"),
        QStringLiteral("PATTitelNachgestellt"), QStringLiteral("PATVersicherung")};
    return fields;
}

inline const char *const LastNames[] = {"Müller",  "Gruber", "Wagner", "Pichler",
                                        "Steiner", "Moser",  "Mayer",  "O'Brien"};
inline const char *const FirstNames[] = {"Anna", "Lukas",  "Sophie", "Jörg",
                                         "Lena", "Tobias", "Marie",  "Ödön"};
inline const char *const Places[] = {"Wien", "Graz", "Linz", "Salzburg", "Innsbruck", "Sankt Pölten"};

// One patient's values in the order of patientFields(); the gender is an integer, the rest text.
inline std::vector<Variant> patientValues(int i)
{
    const QString last = QString::fromUtf8(LastNames[i % 8]);
    const QString first = QString::fromUtf8(FirstNames[(i / 8) % 8]);
    const QString svnr =
        QStringLiteral("%1%2").arg(1000 + i % 9000).arg(10180 + i % 300, 6, 10, QLatin1Char('0'));
    return {Variant(last),
            Variant(first),
            Variant(QStringLiteral("%1 %2 (%3)").arg(last, first, svnr.mid(4, 6))),
            Variant(QStringLiteral("Hauptstraße %1").arg(i % 200 + 1)),
            Variant(QStringLiteral("A")),
            Variant(QString::number(1010 + (i * 7) % 8900)),
            Variant(QString::fromUtf8(Places[i % 6])),
            Variant(svnr),
            Variant(i % 3),
            Variant(QStringLiteral("Mag.")),
            Variant(QStringLiteral("MSc")),
            Variant(QStringLiteral("ÖGK"))};
}

inline const std::vector<std::vector<Variant>> &allPatients()
{
    static const std::vector<std::vector<Variant>> rows = [] {
        std::vector<std::vector<Variant>> result;
        result.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            result.push_back(patientValues(i));
        return result;
    }();
    return rows;
}

} // namespace mv::bench
