#pragma once
// Test helper: acts on a modal dialog once it is shown, for the few tests that drive a real dialog (the
// message boxes of the others are recorded with MessageRecorder.h). Gives up after five seconds, so a dialog
// that never comes cannot hang a run.
//
//     mv::testing::whenBoxShown([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
//     codeThatAsks();
//
// Header only, usable from the tests of every folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace mv::testing {

// Runs AAction on the active modal widget as soon as it is a TDialog.
template <typename TDialog>
void whenModalShown(std::function<void(TDialog *)> AAction)
{
    // Owned by the application, so a watcher still waiting when the test ends goes with it.
    auto *timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, AAction] {
        auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget());
        if (!dialog && clock->elapsed() < 5000)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            AAction(dialog);
    });
    timer->start();
}

// The message box of the task dialog.
inline void whenBoxShown(std::function<void(QMessageBox *)> AAction)
{
    whenModalShown<QMessageBox>(std::move(AAction));
}

} // namespace mv::testing
