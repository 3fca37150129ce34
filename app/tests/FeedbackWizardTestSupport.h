#pragma once
// Test helper of the feedback wizard's tests: a fresh database with the settings record and two therapists,
// a wizard whose letter goes through a stand-in renderer, and the text of a letter.
#include "app/FeedbackWizardForm.h"
#include "app/modData.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuAppEnvironment.h"
#include "base/testing/MessageRecorder.h"
#include "data/mvuDBUtils.h"
#include "platform/EditControls.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mv::testing {

// The PDF of the wizard's letter as it stands on the page (the office's export of the letter as edited),
// with the event loop running until it is there.
inline QByteArray letterPdf(TFeedbackWizardForm *AWizard)
{
    QByteArray result;
    bool done = false;
    AWizard->RenderLetter([&](const QByteArray &APdf, const QString &AError) {
        result = APdf;
        EXPECT_TRUE(AError.isEmpty()) << AError.toStdString();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    return result;
}

const QByteArray FakePdf = QByteArrayLiteral("%PDF-1.4\n% Rückmeldebogen\n%%EOF\n");

// A fresh database with the settings record and two therapists, and a wizard whose letter goes through
// a stand-in renderer.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
        QFile::remove(TmodData::DatabaseFileName());
        QFile::remove(TmodData::IniFileName());
        m_data = new TmodData();
        connection = m_data->Connection();
        ASSERT_TRUE(connection);
        QDir().mkpath(outbox());
        writeSettings(outbox(), QString());
        useStandInOffice([this](const QByteArray &docx) {
            ++renders;
            lastDocx = docx;
            if (failRendering)
                throw Exception(QStringLiteral("kein Office"));
            return FakePdf;
        });
    }
    void TearDown() override
    {
        delete wizard.data();
        flushDeletes();
        // A wizard window the test lost track of (a close the discard question refused, a second wizard
        // opened over the first) would stay until the process ends.
        while (TFeedbackWizardForm *leftOpen = openWizardWindow()) {
            ADD_FAILURE() << "a wizard window was left open";
            delete leftOpen; // with the windows it owns
        }
        delete m_data;
        SetLetterOffice(nullptr);
        ConsoleAllocated = false;
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
    }

    // A wizard window that exists, if any.
    static TFeedbackWizardForm *openWizardWindow()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<TFeedbackWizardForm *>(window))
                return found;
        return nullptr;
    }

    // A new data module on the database as it is now (the fixture's own is closed first).
    void reopenDatabase()
    {
        connection.reset();
        delete m_data;
        m_data = new TmodData();
        connection = m_data->Connection();
    }

    QString outbox() const { return m_dir.filePath(QStringLiteral("outbox")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    void writeSettings(const QString &exportFolder, const QString &docxTemplate)
    {
        auto values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("ExportFolder"), exportFolder);
        values->SetValueAsString(QStringLiteral("DOCXTemplate"), docxTemplate);
        WriteSysConfigValues(connection.get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);
    }
    int64_t addTherapist(const QString &name, const QString &title, const QString &field, const QString &code)
    {
        return InsertRecord(connection.get(), QStringLiteral("tblTherapeuten"),
                            {QStringLiteral("TPTZusatzText1"), QStringLiteral("TPTZusatzText2"),
                             QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("TPTDaMeCode")},
                            {Variant(name), Variant(title), Variant(field), Variant(code)});
    }
    TmvNamedValuesList rows(const QString &table)
    {
        return QueryRowsAsNamedValuesList(connection.get(), QStringLiteral("SELECT * FROM ") + table, {},
                                          false, false);
    }
    QStringList outboxFiles() const { return QDir(outbox()).entryList(QDir::Files); }

    // A wizard configured the way the main window does it.
    TFeedbackWizardForm *open(const QString &questions = QStringLiteral("questions.json"),
                              const QString &prefill = QStringLiteral("content.json"))
    {
        wizard = new TFeedbackWizardForm();
        wizard->LoadConfig();
        wizard->CreateQuestions(questions);
        wizard->PrepareValues(prefill);
        wizard->resize(1000, 700);
        wizard->show();
        return wizard;
    }

    void fillPatient()
    {
        wizard->edtPATLastname->setText(QStringLiteral("Muster"));
        wizard->edtPATFirstname->setText(QStringLiteral("Max"));
        wizard->edtPATStreet->setText(QStringLiteral("Hauptstraße 1"));
        wizard->edtPATZIPCity->setText(QStringLiteral("A-1010 Wien"));
        wizard->edtPATGender->setCurrentIndex(0);
        wizard->edtPATSVNr->setText(QStringLiteral("1237010180"));
    }
    void fillReferral()
    {
        wizard->edtDOCName->setText(QStringLiteral("Dr. Anna Berger"));
        wizard->edtDOCStreet->setText(QStringLiteral("Ring 5"));
        wizard->edtDOCZIPCity->setText(QStringLiteral("2232 Deutsch-Wagram"));
        wizard->edtDOCMailbox->setText(QStringLiteral("ME100200"));
        wizard->edtTHPDiagnosis->setText(QStringLiteral("Lumbalgie"));
        wizard->edtTHPStart->setValue(Variant::fromDate(EncodeDate(2024, 3, 1)));
        wizard->edtTHPEnd->setValue(Variant::fromDate(EncodeDate(2024, 4, 30)));
        wizard->edtTHPTherapist->setText(QStringLiteral("Eva Huber"));
        wizard->edtTHPTherapistExtension->setText(QStringLiteral("Physiotherapeutin"));
        wizard->edtTHPTherapistField->setText(QStringLiteral("63"));
        wizard->edtTHPTherapistMailbox->setText(QStringLiteral("ME300400"));
    }
    // Through the pages to the letter.
    void toLetter()
    {
        fillPatient();
        wizard->cmdNextClick();
        fillReferral();
        wizard->cmdNextClick();
        wizard->cmdNextClick();
        ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    }
    // The delivery, and whatever it deleted by then.
    void deliver()
    {
        wizard->cmdExportClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MessageRecorder messages;
    std::shared_ptr<ImvDBConnection> connection;
    QPointer<TFeedbackWizardForm> wizard;
    int renders = 0;
    bool failRendering = false;
    QByteArray lastDocx;

    QTemporaryDir m_dir;

private:
    TmodData *m_data = nullptr;
};

inline QString allText(const QByteArray &docx)
{
    DocxDocument document;
    document.loadFromBytes(docx);
    QStringList texts;
    for (const DocxTextPart &part : document.parts())
        texts << part.text();
    return texts.join(QStringLiteral("\n---\n"));
}

} // namespace mv::testing
