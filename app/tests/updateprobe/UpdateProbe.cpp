// The program in the update tests: started normally it checks for an update with the main window's update
// component, answering the update wizard itself, and ends through the component; started again after an
// update it records its arguments and what it shows at start. Either way it first records which build of
// it runs. Records go, one a line, to the file in QUARLEN_PROBE_RECORD.
#include "app/AppModules.h"
#include "app/auAutoUpgrader.h"
#include "app/auAutoUpgraderWizard.h"
#include "app/mvuUpgradeSwitches.h"
#include "base/BaseModules.h"
#include "base/mvuMessages.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/TaskDialog.h"
#include "platform/rtl/Modules.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void record(const QString &ALine)
{
    QFile file(qEnvironmentVariable("QUARLEN_PROBE_RECORD"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QString(ALine).replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8() + '\n');
}

// Which build of the probe runs, read from the running image itself (also when its file has been replaced
// since): a copy may end with "quarlen-probe-image:<name>" (the tests make an update's program that way);
// the probe as built is "old".
QString imageName()
{
    QFile image(QStringLiteral("/proc/self/exe"));
    if (!image.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QByteArray marker("quarlen-probe-image:");
    image.seek(std::max<qint64>(0, image.size() - 64));
    const QByteArray end = image.readAll();
    const qsizetype at = end.lastIndexOf(marker);
    return at < 0 ? QStringLiteral("old") : QString::fromUtf8(end.mid(at + marker.size()).trimmed());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quarlen Rückmeldesystem"));
    mv::startModules({&mv::platformModules(), &mv::baseModules(), &mv::dataModules(), &mv::formsModules(),
                      &mv::controlsModules(), &mv::appModules()});
    mv::setTaskDialogsUnattended(true);
    mv::MessageDialogHook = [](mv::TmvMessageKind, const QString &, const QString &AText, const QString &,
                               const mv::FormatArgs &AArgs, mv::TmvMessageDialogType, mv::TmvMessageButtons,
                               const QStringList &) {
        record(QStringLiteral("message ") + mv::MessageText(AText, AArgs));
        return int(mv::mrOk);
    };

    const bool restarted =
        mv::GetCmdLineValue(QStringLiteral("X")).compare(QLatin1String("upgrade"), Qt::CaseInsensitive) == 0;
    record(restarted ? QStringLiteral("run restarted") : QStringLiteral("run first"));
    record(QStringLiteral("image ") + imageName());
    for (const QString &argument : QApplication::arguments().mid(1))
        record(QStringLiteral("arg ") + argument);

    // Whatever happens, the probe ends.
    QTimer::singleShot(60000, &application, [] {
        record(QStringLiteral("timeout"));
        QApplication::exit(3);
    });
    QObject owner;
    std::unique_ptr<mv::ImvAutoUpgrader> component = mv::CreateMainAutoUpgrader(&owner);
    if (restarted || !component) {
        // Long enough for what is shown at start.
        QTimer::singleShot(300, &application, [] { QApplication::quit(); });
        const int result = application.exec();
        record(QStringLiteral("end"));
        mv::stopModules();
        return result;
    }
    component->SetVersionNumber(QStringLiteral("0010000001"));
    // The user: starts the download and closes the finish page.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [] {
        mv::TauAutoUpgraderWizardForm *wizard = mv::TauAutoUpgraderWizardForm::Instance();
        if (!wizard || !wizard->isVisible())
            return;
        if (wizard->cmdStartDownload->isVisible())
            wizard->cmdStartDownload->click();
        else if (wizard->FFinished)
            wizard->FinishBtn->click();
    });
    clicker.start(20);
    component->CheckUpdate(false);
    const int result = application.exec();
    record(QStringLiteral("end"));
    component.reset();
    mv::stopModules();
    return result;
}
