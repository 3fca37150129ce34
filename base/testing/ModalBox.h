#pragma once
// Test helper: acts on the message box of the task dialog once it is shown modally, for the few tests that
// drive the real dialog (the others record messages with MessageRecorder.h). Gives up after five seconds,
// so a box that never comes cannot hang a run.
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

namespace mv::testing {

inline void whenBoxShown(std::function<void(QMessageBox *)> action)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box && clock->elapsed() < 5000)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (box)
            action(box);
    });
    timer->start();
}

} // namespace mv::testing
