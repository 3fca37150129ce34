// The program's entry: the application object, the module start-up in link order, the data module and the
// main window, the message loop, and the module end.
#include "app/AppModules.h"
#include "app/FeedbackWizardForm.h"
#include "app/MainForm.h"
#include "app/ScriptedRun.h"
#include "app/modData.h"
#include "base/BaseModules.h"
#include "base/mvuAppEnvironment.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/CrashGuard.h"
#include "platform/FontPreload.h"
#include "platform/rtl/Modules.h"

#include <QPointer>

#include <cstdio>
#include <fcntl.h>

namespace {

// The console of console mode is the standard output the program was started with; it counts as
// allocated when that output is open.
bool allocateConsole()
{
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

void freeConsole()
{
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    mv::FontConfigurationPreload fonts;
    mv::CrashGuardApplication app(argc, argv);
    // Qt's standard buttons and dialogs in German, like the rest of the program.
    mv::LoadGermanTranslations();
    mv::startModules({&mv::platformModules(), &mv::baseModules(), &mv::dataModules(), &mv::formsModules(),
                      &mv::controlsModules(), &mv::appModules()});

    if (mv::GetCommandLineParam(QStringLiteral("rc")) == QLatin1String("1")) {
        mv::ConsoleMode = true;
        mv::ConsoleAllocated = allocateConsole();
    }

    QApplication::setApplicationDisplayName(QStringLiteral("Quarlen Rückmeldesystem"));
    // The office takes seconds to load: it loads in the background while the user reaches the letter.
    mv::StartDocumentRenderer();

    int result = 0;
    {
        auto *data = new mv::TmodData(nullptr);
        fonts.wait();
        QPointer<mv::TMainForm> mainForm = new mv::TMainForm(nullptr);
        // A run that could open no page (a scripted start without its database) ends without a window.
        if (!mainForm->Forms().isEmpty()) {
            mainForm->show();
            result = QApplication::exec();
        }
        delete mainForm.data();
        delete data;
    }

    // A scripted run tells its caller what became of the letter.
    result = mv::FinishScriptedRun(result);
    mv::stopModules();
    if (mv::ConsoleMode && mv::ConsoleAllocated)
        freeConsole();
    return result;
}
