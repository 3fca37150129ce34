#include "base/mvuCaptionTerms.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// Fills the module's term list for one test and empties it afterwards.
class CaptionTermsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(CaptionTerms(), nullptr); }
    void TearDown() override { CaptionTerms()->clear(); }

    static void addTerm(const QString &term, int kind, const QString &replacement)
    {
        CaptionTerms()->addObject(term, std::make_shared<CaptionTerm>(CaptionTerm{kind, replacement}));
    }
};

TEST_F(CaptionTermsTest, EmptyListPassesCaptionsUnchanged)
{
    EXPECT_EQ(TranslateCaption(QStringLiteral("Patientenliste")), QStringLiteral("Patientenliste"));
}

TEST_F(CaptionTermsTest, ReplacesFirstMatchOfEachTermInOrder)
{
    addTerm(QStringLiteral("patient"), 0, QStringLiteral("Klient"));
    addTerm(QStringLiteral("ÄRZTE"), 0, QStringLiteral("Therapeuten"));
    addTerm(QStringLiteral("klient"), 0, QStringLiteral("Kunde")); // works on the result of the first term

    struct Case {
        QString caption, expected;
    };
    const Case cases[] = {
        {"Patientenliste", "Kundeenliste"},
        {"Liste der ärzte", "Liste der Therapeuten"},
        {"Patient und Patient", "Kunde und Patient"}, // only the first match
        {"Termine", "Termine"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslateCaption(c.caption), c.expected) << c.caption.toStdString();
}

TEST_F(CaptionTermsTest, WholeWordTermsNeedNonLettersAround)
{
    addTerm(QStringLiteral("arzt"), 1, QStringLiteral("Therapeut"));

    struct Case {
        QString caption, expected;
    };
    const Case cases[] = {
        {"Arzt", "Therapeut"},
        {"Arzt-Liste", "Therapeut-Liste"},
        {"Neuer Arzt:", "Neuer Therapeut:"},
        {"Arztliste", "Arztliste"},
        {"Hausarzt", "Hausarzt"},
        {"Großarzt", "Großarzt"},                      // ß is a letter
        {"\u00E4arzt", "\u00E4arzt"},                  // so is ä
        {"\u00E9arzt", "\u00E9Therapeut"},             // é is not one of the letters
        {"\u0394arzt\u0394", "\u0394Therapeut\u0394"}, // above 255: never a letter
        {"1arzt2", "1Therapeut2"},
        // The first match decides: it is inside a word, so the later whole word stays.
        {"Hausarzt und Arzt", "Hausarzt und Arzt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslateCaption(c.caption), c.expected) << c.caption.toStdString();
}

} // namespace
