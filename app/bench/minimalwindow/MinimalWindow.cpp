// The floor of the program's start: the least a Qt Widgets program does to show a window, one window
// with one label, linked to Qt Widgets alone. Prints "ready" when the label was first painted, then ends.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class ReadyOnPaint : public QObject {
public:
    explicit ReadyOnPaint(QWidget *target) : m_target(target) { target->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && watched == m_target && event->type() == QEvent::Paint) {
            m_done = true;
            // At the same point as the program's start reports its page painted.
            std::printf("ready 0\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
        return false;
    }

private:
    QWidget *m_target;
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1058, 682);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Quarlen Rückmeldesystem"), &window);
    layout->addWidget(label);
    ReadyOnPaint ready(label);
    window.show();
    return QApplication::exec();
}
