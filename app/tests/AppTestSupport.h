#pragma once
// Shared by the program's tests: a fresh data module on an empty data folder for every test, rows for the
// lists, and a small real PDF.
#include "app/LetterOffice.h"
#include "app/modData.h"
#include "base/mviDataSet.h"
#include "base/testing/MessageRecorder.h"
#include "data/mvuDBUtils.h"
#include "platform/grid/GridTableView.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mv::testing {

// The text of every page of a PDF, or of a result file from its first "%PDF-" on.
inline QString pdfText(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf.mid(std::max<qsizetype>(0, pdf.indexOf("%PDF-"))));
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages << document.getAllText(page).text();
    return pages.join(QLatin1Char('\n'));
}

// Lets the objects whose deletion was posted go, also those their deletion posts in turn.
inline void flushDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The data folder of the data module ("tvsurvey" in the common data folder of the test run).
inline QString dataFolder()
{
    return ExtractFileDir(TmodData::IniFileName());
}

// Every test starts without data folder and with a new data module; the database is made on first use.
class AppDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(dataFolder()).removeRecursively();
        data = std::make_unique<TmodData>();
    }
    void TearDown() override
    {
        data.reset();
        QDir(dataFolder()).removeRecursively();
    }

    ImvDBConnection *conn() { return modData->Connection().get(); }

    int64_t addPatient(const QString &AFirstName, const QString &ALastName,
                       const QString &ACountry = QStringLiteral("A"),
                       const QString &AZipCode = QStringLiteral("1010"),
                       const QString &ACity = QStringLiteral("Wien"), const QString &ASVNr = QString(),
                       const QString &AStreet = QString())
    {
        return InsertRecord(
            conn(), QStringLiteral("tblPatienten"),
            {QStringLiteral("PATVorname"), QStringLiteral("PATNachname"), QStringLiteral("PATSuchname"),
             QStringLiteral("PATPrivLand"), QStringLiteral("PATPrivPLZ"), QStringLiteral("PATPrivOrtsname"),
             QStringLiteral("PATSVNR"), QStringLiteral("PATPrivStrasse")},
            {Variant(AFirstName), Variant(ALastName), Variant(ALastName.toUpper()), Variant(ACountry),
             Variant(AZipCode), Variant(ACity), Variant(ASVNr), Variant(AStreet)});
    }

    int64_t addDocument(int64_t APatientID, TDateTime ADate, const QString &ATherapist,
                        const QByteArray &AStored = QByteArray())
    {
        QStringList names{QStringLiteral("PATID"), QStringLiteral("DOCDatum"), QStringLiteral("DOCThema"),
                          QStringLiteral("DOCDiagTherapeutName")};
        std::vector<Variant> values{Variant(static_cast<long long>(APatientID)), Variant::fromDate(ADate),
                                    Variant(QStringLiteral("Rückmeldung")), Variant(ATherapist)};
        if (!AStored.isEmpty()) {
            names << QStringLiteral("DOCDokumentPDF");
            values.push_back(Variant(AStored));
        }
        return InsertRecord(conn(), QStringLiteral("tblDokumente"), names, values);
    }

    // Marks a row removed the way the program does (VisibleState 1).
    void markDeleted(const QString &ATable, const QString &APrefix, int64_t AID)
    {
        conn()->PSExecuteStatement(QStringLiteral("UPDATE %1 SET %2VisibleState = 1 WHERE %2ID = %3")
                                       .arg(ATable, APrefix, QString::number(AID)),
                                   nullptr, nullptr, false, true);
    }

    // ACount patients with one stored letter of ASize bytes each: a file of many pages, most of them
    // letters.
    void addLetters(int ACount, int ASize = 16000)
    {
        for (int i = 0; i < ACount; ++i) {
            const int64_t patient = addPatient(QStringLiteral("Eva"), QStringLiteral("Muster%1").arg(i));
            addDocument(patient, EncodeDate(2024, 3, 1 + i % 28), QStringLiteral("Anna Berger"),
                        QByteArray(ASize, char('A' + i % 26)));
        }
    }

    int countRows(const QString &ASQL)
    {
        return conn()->PSQueryValue(ASQL, Variant(0), nullptr, true).toInt();
    }

    std::unique_ptr<TmodData> data;
};

// The grid shows the cell's text whole: its column is as wide as the text and the cell's margins, and the
// last shown column reaches the right edge of the grid.
inline void expectShownWhole(const GridTableView &AGrid, int ARecord, int AColumn)
{
    const QString text = AGrid.displayText(ARecord, AColumn);
    const int margins = 2 * (AGrid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &AGrid) + 1);
    EXPECT_GE(AGrid.columnWidth(AColumn), AGrid.fontMetrics().horizontalAdvance(text) + margins)
        << text.toStdString();
    int last = AGrid.columnCount() - 1;
    while (last > 0 && AGrid.isColumnHidden(last))
        --last;
    EXPECT_GE(AGrid.columnViewportPosition(last) + AGrid.columnWidth(last), AGrid.viewport()->width());
}

// A one-page PDF with the text on it.
inline QByteArray samplePdf(const QString &AText)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), AText);
    }
    return buffer.data();
}

// An office in the real one's place: it renders the letter's DOCX with ARender at once, on the calling
// thread, and edits nothing, so that the tests need no LibreOffice.
class StandInLetterOffice final : public ILetterOffice {
public:
    using TRender = std::function<QByteArray(const QByteArray &ADocx)>;
    explicit StandInLetterOffice(TRender ARender) : FRender(std::move(ARender)) {}

    void start() override {}
    void stop() override {}
    bool idle() const override { return true; }
    QByteArray render(const QByteArray &ADocx) override { return FRender(ADocx); }
    void openLetter(OfficeEditor &, const std::function<QByteArray()> &,
                    const std::function<void()> &) override
    {
    }
    bool letterReady(const OfficeEditor &, bool ADocumentLoaded) const override { return ADocumentLoaded; }
    void renderLetter(OfficeEditor &, const std::function<QByteArray()> &ADocx,
                      const TLetterDone &ADone) override
    {
        QByteArray pdf;
        QString error;
        try {
            pdf = FRender(ADocx());
        } catch (const Exception &e) {
            error = e.message();
        }
        ADone(pdf, error);
    }

private:
    TRender FRender;
};

// Lets the wizard's letter go through ARender in place of the office.
inline void useStandInOffice(StandInLetterOffice::TRender ARender)
{
    SetLetterOffice(std::make_unique<StandInLetterOffice>(std::move(ARender)));
}

} // namespace mv::testing
