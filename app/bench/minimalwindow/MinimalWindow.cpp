// The floor of the program's start: the least a Qt Widgets program does to show a window, one window
// with one label, linked to Qt Widgets alone. Stays until it is ended, as the program does; its start is
// measured from outside, on the screen.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1058, 682);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Quarlen Rückmeldesystem"), &window));
    window.show();
    return QApplication::exec();
}
