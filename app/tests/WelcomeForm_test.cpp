// The welcome page: the five latest feedbacks, the tiles and the settings button.
#include "app/WelcomeForm.h"
#include "platform/grid/GridTableView.h"

#include "AppTestSupport.h"

#include "forms/mvcSpeedButton.h"

#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace mv {
namespace {

// Fixture that gives each test its own page, built and shown over the test database that the base
// class sets up. The list tests add patients and documents with inherited helpers, call
// RefreshLastPage and read the grid tvDOC by record and column. The other tests send clicks, hover
// events or new sizes to the page and look at its child widgets.
class WelcomePage : public testing::AppDatabaseTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the page lives only while the base's
        // set-up is in place.
        AppDatabaseTest::SetUp();
        page = new TWelcomeForm;
        page->resize(900, 600);
        // Needed by the visibility checks: in a window that was never shown, isVisible() is false
        // for each child whatever its own state.
        page->show();
    }
    void TearDown() override
    {
        delete page;
        AppDatabaseTest::TearDown();
    }
    // Covers the hidden columns as well, so the document id in colDOCID comes back as the last
    // entry although the user never sees it.
    QStringList rowTexts(int ARecord) const
    {
        QStringList texts;
        for (int column = 0; column < page->tvDOC->columnCount(); ++column)
            texts << page->tvDOC->displayText(ARecord, column);
        return texts;
    }
    // Finds a tile's part by name, the panel's object name plus the suffix: a panel named Panel3
    // with "Html" gives Panel3Html. The result is null when there is no such part, so callers
    // check it before use.
    static QWidget *child(QWidget *APanel, const QString &ASuffix)
    {
        return APanel->findChild<QWidget *>(APanel->objectName() + ASuffix);
    }

    TWelcomeForm *page = nullptr;
};

TEST_F(WelcomePage, RefreshLastPage_ShowsLongPatientNamesWhole)
{
    const int64_t patient = addPatient(QStringLiteral("Maximiliane Anna-Theresia"),
                                       QStringLiteral("Hohenberg-Schwarzenfeldinger"));
    // One day newer than the long-named patient's document, so the short name takes record 0 and
    // the long one record 1. The column must therefore fit a later row, not just the first.
    addDocument(addPatient(QStringLiteral("Li"), QStringLiteral("Wu")), EncodeDate(2024, 5, 3),
                QStringLiteral("Eva"));
    addDocument(patient, EncodeDate(2024, 5, 2), QStringLiteral("Eva Huber"));
    page->RefreshLastPage();
    // Lets the event loop run, so that pending layout work is done before widths are measured.
    QTest::qWait(50);
    ASSERT_EQ(page->tvDOC->recordCount(), 2);
    ASSERT_EQ(page->tvDOC->displayText(1, TWelcomeForm::colPatient),
              QStringLiteral("Maximiliane Anna-Theresia Hohenberg-Schwarzenfeldinger"));
    testing::expectShownWhole(*page->tvDOC, 1, TWelcomeForm::colPatient);
    // Column 0 holds the date, which must not be squeezed by the wide name beside it.
    testing::expectShownWhole(*page->tvDOC, 1, 0);
}

// Nine documents go in and six of them qualify. The three that must not appear (marked deleted,
// unknown patient, removed patient) carry the newest dates, so one slipping through would land at
// the top and push a right one out.
TEST_F(WelcomePage, RefreshLastPage_ListsTheFiveLatestLiveFeedbacksWithTheirPatients)
{
    const int64_t anna = addPatient(QStringLiteral("Anna"), QStringLiteral("Berger"));
    const int64_t zoe = addPatient(QStringLiteral("Zoe"), QStringLiteral("Adler"));
    // Without a first name the list must show "Muster" alone, with no leading space.
    const int64_t noFirstName = addPatient(QString(), QStringLiteral("Muster"));
    const int64_t gone = addPatient(QStringLiteral("Gerda"), QStringLiteral("Weg"));
    addDocument(anna, EncodeDate(2024, 1, 10), QStringLiteral("Eva"));
    addDocument(anna, EncodeDate(2024, 5, 2), QStringLiteral("Eva"));
    // Added after Anna's document of the same day, and Zoe also sorts after Anna by first name.
    // Only the last names, Adler before Berger, can put this one on top.
    const int64_t sameDay = addDocument(zoe, EncodeDate(2024, 5, 2), QStringLiteral("Otto"));
    addDocument(noFirstName, EncodeDate(2024, 4, 20), QStringLiteral("Otto"));
    addDocument(anna, EncodeDate(2023, 12, 24), QStringLiteral("Eva"));
    addDocument(anna, EncodeDate(2022, 1, 1), QStringLiteral("Eva")); // the sixth: left out
    const int64_t deleted = addDocument(zoe, EncodeDate(2025, 1, 1), QStringLiteral("Otto"));
    markDeleted(QStringLiteral("tblDokumente"), QStringLiteral("DOC"), deleted);
    addDocument(999, EncodeDate(2025, 2, 1), QStringLiteral("Niemand")); // no such patient
    addDocument(gone, EncodeDate(2025, 3, 1), QStringLiteral("Otto"));
    // Removed after its document was added, which leaves a document whose patient id matches no
    // row.
    conn()->PSExecuteStatement(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = %1").arg(gone), nullptr,
                               nullptr, false, true);

    page->RefreshLastPage();
    ASSERT_EQ(page->tvDOC->recordCount(), 5);
    // Newest first; on the same day by last name, then first name.
    EXPECT_EQ(rowTexts(0), (QStringList{QStringLiteral("02.05.2024"), QStringLiteral("Zoe Adler"),
                                        QStringLiteral("Otto"), QString::number(sameDay)}));
    // Only the first three columns are compared, because this document's id was not kept.
    EXPECT_EQ(rowTexts(1).mid(0, 3), (QStringList{QStringLiteral("02.05.2024"), QStringLiteral("Anna Berger"),
                                                  QStringLiteral("Eva")}));
    EXPECT_EQ(rowTexts(2).mid(0, 3),
              (QStringList{QStringLiteral("20.04.2024"), QStringLiteral("Muster"), QStringLiteral("Otto")}));
    EXPECT_EQ(rowTexts(3).at(0), QStringLiteral("10.01.2024"));
    EXPECT_EQ(rowTexts(4).at(0), QStringLiteral("24.12.2023"));
    // The hidden id must stay a 64-bit integer in the grid's value, not just a text that looks
    // like a number.
    EXPECT_EQ(page->tvDOC->value(0, TWelcomeForm::colDOCID).varType(), varInt64);
    EXPECT_FALSE(page->tvDOC->isColumnVisible(TWelcomeForm::colDOCID));

    // A refresh reads again.
    conn()->PSExecuteStatement(QStringLiteral("DELETE FROM tblDokumente"), nullptr, nullptr, false, true);
    page->RefreshLastPage();
    EXPECT_EQ(page->tvDOC->recordCount(), 0);
}

TEST_F(WelcomePage, EmptyList_ShowsItsText)
{
    page->RefreshLastPage();
    EXPECT_EQ(page->tvDOC->recordCount(), 0);
    EXPECT_EQ(page->tvDOC->emptyText(), QStringLiteral("<Es sind noch keine Rückmeldungen vorhanden>"));
    EXPECT_FALSE(page->tvDOC->horizontalHeader()->isVisible());
}

TEST_F(WelcomePage, SettingsButton_IsEnabledOnlyByAConfigurationHandler)
{
    EXPECT_FALSE(page->cmdConfig->isEnabled());
    // A wizard handler alone must leave the settings button disabled.
    page->SetOnStartWizard([](QObject *) { return nullptr; });
    EXPECT_FALSE(page->cmdConfig->isEnabled());
    int calls = 0;
    page->SetOnStartConfig([&calls](QObject *) -> QWidget * {
        ++calls;
        return nullptr;
    });
    EXPECT_TRUE(page->cmdConfig->isEnabled());
    QTest::mouseClick(page->cmdConfig, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
}

TEST_F(WelcomePage, Tiles_CallTheirEventFromEveryElement)
{
    QStringList calls;
    page->SetOnStartWizard([&calls](QObject *) -> QWidget * {
        calls << QStringLiteral("wizard");
        return nullptr;
    });
    page->OnStartFeedbackList = [&calls](QObject *) -> QWidget * {
        calls << QStringLiteral("feedbacks");
        return nullptr;
    };
    page->OnStartPatientList = [&calls](QObject *) -> QWidget * {
        calls << QStringLiteral("patients");
        return nullptr;
    };
    const struct {
        QWidget *target;
        const char *call;
    } cases[] = {
        {page->Panel3, "wizard"},
        {child(page->Panel3, QStringLiteral("Html")), "wizard"},
        {child(page->Panel3, QStringLiteral("Picture")), "wizard"},
        {child(page->Panel4, QStringLiteral("Html")), "feedbacks"},
        {page->Panel4, "feedbacks"},
        {child(page->Panel5, QStringLiteral("Picture")), "patients"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.target, nullptr) << c.call;
        // Emptied for each case so that the comparison with a one-entry list also catches a double
        // call, such as a click handled by both the picture and its panel.
        calls.clear();
        QTest::mouseClick(c.target, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(calls, QStringList{QLatin1String(c.call)}) << c.target->objectName().toStdString();
    }

    // An unbound event does nothing.
    page->OnStartPatientList = nullptr;
    // The last case above left "patients" in the list.
    calls.clear();
    QTest::mouseClick(page->Panel5, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(calls.isEmpty());
}

// The tile's text measures its heights itself and keeps them: each answer must stay what a plain label of
// the same text and look answers, after whatever changes its text, its look or the window's width.
TEST_F(WelcomePage, TileText_AnswersTheHeightOfItsTextAsItIsNow)
{
    auto *html = qobject_cast<QLabel *>(child(page->Panel3, QStringLiteral("Html")));
    ASSERT_NE(html, nullptr);
    QLabel plain;
    // Copies to the plain label what its height depends on, then compares the two. Width 90 comes
    // first and again after 160 and 320, so an answer kept for one width must not be spoiled by
    // the others; 0 is the edge case.
    auto expectSameHeights = [&](const char *step) {
        SCOPED_TRACE(step);
        plain.setTextFormat(html->textFormat());
        plain.setWordWrap(html->wordWrap());
        plain.setAlignment(html->alignment());
        plain.setFont(html->font());
        plain.setContentsMargins(html->contentsMargins());
        plain.setIndent(html->indent());
        plain.setText(html->text());
        for (int width : {90, 160, 320, 90, 0})
            EXPECT_EQ(html->heightForWidth(width), plain.heightForWidth(width)) << width;
    };
    expectSameHeights("as built");
    // Taken before the text grows, as the base for the check that the added paragraph really makes
    // it higher.
    const int narrow = html->heightForWidth(90);

    html->setText(html->text() + QStringLiteral("<p>Eine weitere Zeile, lang genug für mehr als eine.</p>"));
    expectSameHeights("longer text");
    EXPECT_GT(html->heightForWidth(90), narrow);

    // The right margin of 40 leaves at most 50 for the text at width 90. The changes add up: each
    // later step keeps the earlier ones.
    html->setContentsMargins(0, 0, 40, 0);
    expectSameHeights("margins");
    QFont other = html->font();
    // If this family is not installed, Qt picks a substitute; the comparison still holds because
    // both labels get the same font.
    other.setFamily(QStringLiteral("DejaVu Serif"));
    html->setFont(other);
    expectSameHeights("font");
    html->setIndent(12);
    expectSameHeights("indent");
    html->setWordWrap(false);
    expectSameHeights("no word wrap");

    // Through the page's own layout: a narrower window gives the text more lines, never a clipped one.
    page->resize(700, 600);
    QTest::qWait(20);
    // The layout may give more height than needed, but less would cut the text off.
    EXPECT_GE(html->height(), html->heightForWidth(html->width()));
}

// The page's title is drawn at two and a half times the font: at the main window's default and minimum
// widths it is shown whole, on two lines at the minimum, and the page fits the window.
TEST_F(WelcomePage, Title_IsShownWholeAtTheWindowsWidths)
{
    // 2000 is wide enough for the title to stay on one line, so this is the height of a single
    // line.
    const int oneLine = page->lblTitle->heightForWidth(2000);
    EXPECT_GE(oneLine, QFontMetrics(page->lblTitle->DrawFont()).height());
    EXPECT_LE(page->minimumSizeHint().width(), 735);
    const struct {
        int width;
        int lines;
    } cases[] = {{1058, 1}, {735, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        page->resize(c.width, 682);
        QTest::qWait(20);
        EXPECT_EQ(page->lblTitle->height(), page->lblTitle->heightForWidth(page->lblTitle->width()));
        // At 1058 the height must be one line, at 735 exactly twice that.
        EXPECT_EQ(page->lblTitle->height(), c.lines * oneLine);
        // The tiles start below it.
        EXPECT_GE(page->Panel3->mapTo(page, QPoint()).y(), page->lblTitle->geometry().bottom());
    }
}

TEST_F(WelcomePage, Hover_ShowsTheTilesHighlight)
{
    // Delivers the event directly, without a real pointer. Enter needs its own class because Qt 6
    // hands enterEvent a QEnterEvent.
    auto send = [](QWidget *AWidget, QEvent::Type AType) {
        if (AType == QEvent::Enter) {
            QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(AWidget, &event);
        } else {
            QEvent event(AType);
            QCoreApplication::sendEvent(AWidget, &event);
        }
    };
    QWidget *highlight3 = child(page->Panel3, QStringLiteral("Highlight"));
    QWidget *highlight4 = child(page->Panel4, QStringLiteral("Highlight"));
    QWidget *highlight5 = child(page->Panel5, QStringLiteral("Highlight"));
    ASSERT_TRUE(highlight3 && highlight4 && highlight5);
    // Qt stacks siblings in child order, so being first puts the highlight beneath the tile's text
    // and picture.
    EXPECT_EQ(page->Panel3->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).first(), highlight3);
    EXPECT_FALSE(highlight3->isVisible());

    send(child(page->Panel3, QStringLiteral("Picture")), QEvent::Enter);
    EXPECT_TRUE(highlight3->isVisible());
    // Entering the picture alone must light up the whole tile.
    EXPECT_EQ(highlight3->geometry(), page->Panel3->rect());
    send(child(page->Panel3, QStringLiteral("Picture")), QEvent::Leave);
    EXPECT_FALSE(highlight3->isVisible());

    // Only the patient tile's panel reacts itself.
    send(page->Panel4, QEvent::Enter);
    EXPECT_FALSE(highlight4->isVisible());
    send(page->Panel5, QEvent::Enter);
    EXPECT_TRUE(highlight5->isVisible());
    send(page->Panel5, QEvent::Leave);
    EXPECT_FALSE(highlight5->isVisible());
}

TEST_F(WelcomePage, SingleInstance_IsCreatedOnceAndForgottenWhenFreed)
{
    // Separate from the fixture's page, which is created directly, so the test has to free this
    // one itself.
    TWelcomeForm *first = WelcomeForm();
    EXPECT_EQ(WelcomeForm(), first);
    EXPECT_EQ(WelcomeFormInstance(), first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Welcome Form"));
    EXPECT_EQ(first->lblTitle->Caption(), QStringLiteral("Quarlen Rückmeldesystem für Physiotherapeuten"));
    EXPECT_EQ(first->lblTitle->RelativeFontSize(), 250);
    delete first;
    // Deleting the form must also clear the stored pointer, or later callers would get a dangling
    // one.
    EXPECT_EQ(WelcomeFormInstance(), nullptr);
}

} // namespace
} // namespace mv
