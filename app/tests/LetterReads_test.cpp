// The stored letters are large: the start, the welcome page and the lists must not read a letter the user
// has not opened. Checked by the bytes SQLite reads from the database file.
#include "app/FeedbackListForm.h"
#include "app/MainForm.h"
#include "app/PatientListForm.h"
#include "app/SettingsForm.h"
#include "app/WelcomeForm.h"
#include "platform/grid/GridTableView.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/testing/SqliteReads.h"

#include "AppTestSupport.h"

#include <QImage>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

namespace mv {
namespace {

// A real PDF with a picture of noise, which no compression makes small: of more than a megabyte at the
// picture's full size.
QByteArray largePdf(const QString &AText, int APictureSize = 900)
{
    QImage noise(APictureSize, APictureSize, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(150);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), AText);
        painter.drawImage(QRect(100, 200, 900, 900), noise);
    }
    return buffer.data();
}

class LetterReads : public testing::AppDatabaseTest {
protected:
    void SetUp() override
    {
        testing::countSqliteReads();
        AppDatabaseTest::SetUp();
    }
    void TearDown() override
    {
        for (QWidget *page :
             {static_cast<QWidget *>(SettingsFormInstance()), static_cast<QWidget *>(WelcomeFormInstance())})
            delete page;
        AppDatabaseTest::TearDown();
    }

    // Five patients with a letter each: the newest letter small, the older ones large. Then a new data
    // module, so that nothing of the letters is still in the connection's memory.
    void addLetters()
    {
        QByteArray pdf;
        for (int i = 0; i < 5; ++i) {
            const int64_t patient =
                addPatient(QStringLiteral("Vorname%1").arg(i), QStringLiteral("Patient%1").arg(i));
            pdf = i == 0 ? testing::samplePdf(QStringLiteral("Neuester Brief"))
                         : largePdf(QStringLiteral("Brief %1").arg(i));
            addDocument(patient, EncodeDate(2024, 6, 10 - i), QStringLiteral("Eva Huber"), pdf);
        }
        large = pdf.size();
        ASSERT_GT(large, 500000);
        data.reset();
        data = std::make_unique<TmodData>();
        ASSERT_TRUE(conn());
    }

    // The bytes SQLite read while the step ran.
    static uint64_t readBy(const std::function<void()> &AStep)
    {
        const uint64_t before = testing::sqliteBytesRead();
        AStep();
        return testing::sqliteBytesRead() - before;
    }

    qint64 large = 0;
};

TEST_F(LetterReads, PagesReadOnlyTheLetterTheyShow)
{
    addLetters();
    const struct {
        const char *page;
        std::function<void()> open;
    } cases[] = {
        {"welcome page",
         [] {
             WelcomeForm()->RefreshLastPage();
             EXPECT_EQ(WelcomeForm()->tvDOC->recordCount(), 5);
         }},
        // A new start: the data module opens the database the last run left, and the main window shows
        // the welcome page.
        {"start",
         [this] {
             data.reset();
             data = std::make_unique<TmodData>();
             auto *main = new TMainForm(nullptr);
             main->show();
             QTest::qWait(50);
             EXPECT_EQ(WelcomeFormInstance()->tvDOC->recordCount(), 5);
             delete main;
         }},
        // The feedback list shows its newest letter, the small one, at once.
        {"feedback list",
         [] {
             auto *list = new TFeedbackListForm(nullptr);
             list->show();
             QTest::qWait(50);
             EXPECT_EQ(list->tvDOC->recordCount(), 5);
             EXPECT_FALSE(list->PDFViewer->isEmpty());
             EXPECT_TRUE(
                 list->PDFViewer->document()->getAllText(0).text().contains(QStringLiteral("Neuester")));
             delete list;
         }},
        {"patient list",
         [] {
             auto *list = new TPatientListForm(nullptr);
             list->show();
             QTest::qWait(50);
             EXPECT_EQ(list->tvPAT->recordCount(), 5);
             delete list;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_LT(readBy(c.open), uint64_t(large / 2));
    }

    // The count sees the letters when they are read: opening an older letter in the list reads it.
    auto *list = new TFeedbackListForm(nullptr);
    list->show();
    const uint64_t older = readBy([list] {
        list->tvDOC->focusRecord(list->tvDOC->visibleRecords().at(2));
        QTest::qWait(20);
    });
    EXPECT_TRUE(list->PDFViewer->document()->getAllText(0).text().contains(QStringLiteral("Brief 2")));
    EXPECT_GT(older, uint64_t(large / 2));
    delete list;
}

// A practice's list holds thousands of letters. The list's columns must come from the index alone: a
// letter's row holds the first kilobytes of its file, and reading the rows for the list reads them all.
TEST_F(LetterReads, TheFeedbackListReadsNoPartOfTheLettersItLists)
{
    constexpr int Letters = 300;
    const QByteArray pdf = largePdf(QStringLiteral("Brief"), 90); // about 20 KB: more than a page of its own
    ASSERT_GT(pdf.size(), 16000);
    conn()->PSStartTransaction();
    for (int i = 0; i < Letters; ++i) {
        const int64_t patient =
            addPatient(QStringLiteral("Vorname%1").arg(i), QStringLiteral("Patient%1").arg(i));
        // Letters differ in length, so the part of each that lies in its row differs too.
        addDocument(patient, EncodeDate(2020, 1, 1) + i, QStringLiteral("Eva Huber"),
                    pdf + "\n%" + QByteArray(i * 97 % 4096, ' '));
    }
    conn()->PSEndTransaction(true);
    data.reset();
    data = std::make_unique<TmodData>();
    ASSERT_TRUE(conn());

    TFeedbackListForm *list = nullptr;
    const uint64_t read = readBy([&list] {
        list = new TFeedbackListForm(nullptr);
        list->show();
        QTest::qWait(50);
    });
    EXPECT_EQ(list->tvDOC->recordCount(), Letters);
    EXPECT_TRUE(list->PDFViewer->document()->getAllText(0).text().contains(QStringLiteral("Brief")));
    // The letter it shows, and a few hundred bytes for each listed one: not the page each row fills.
    EXPECT_LT(read, uint64_t(pdf.size() + 4096 + Letters * 512)) << read;
    delete list;
}

} // namespace
} // namespace mv
