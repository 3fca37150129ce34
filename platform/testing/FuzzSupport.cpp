#include "platform/testing/FuzzSupport.h"
#include "platform/TaskDialog.h"
#include "platform/testing/Sandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace mv::fuzzing {

namespace {

QTemporaryDir *sandbox = nullptr;

// Signals whose default ends the process without a word and which libFuzzer leaves alone: a write to a
// dead socket, a file over its size limit, a bad system call, a lost terminal. Turned into an abort, which
// libFuzzer reports as a crash with the input that caused it.
constexpr int silentEnds[] = {SIGPIPE, SIGXFSZ, SIGXCPU, SIGSYS, SIGHUP};

void abortOnSilentEnd(int)
{
    static const char text[] = "fuzz: ended by a signal that ends the program silently\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    std::abort();
}

} // namespace

void startOnce(const std::vector<const ModuleList *> &modules)
{
    if (sandbox)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int signal : silentEnds)
        std::signal(signal, abortOnSilentEnd);
    sandbox = new QTemporaryDir; // lives as long as the process; removed at exit
    if (!sandbox->isValid())
        fail("no temporary folder");
    testing::redirectFolders(sandbox->path());
    QDir().mkpath(sandbox->path() + QStringLiteral("/scratch"));
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // kept to the end of the process, as libFuzzer never returns
    startModules(modules);
    setTaskDialogsUnattended(true);
    std::atexit([] {
        delete sandbox;
        sandbox = nullptr;
    });
}

QString scratchFolder()
{
    return sandbox ? sandbox->path() + QStringLiteral("/scratch") : QString();
}

QString scratchFile(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write a scratch file", path);
    return path;
}

QString textOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    if (data[0] & 1) {
        const size_t units = (size - 1) / 2;
        QString text(qsizetype(units), Qt::Uninitialized);
        for (size_t i = 0; i < units; ++i)
            text[qsizetype(i)] = QChar(char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
}

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz rule broken: %s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace mv::fuzzing
