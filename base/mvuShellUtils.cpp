/*
 * Passes a file operation to the desktop's handler and turns its numeric result into a success
 * flag. ShellExecuteFile gives what shellExecute returns straight to CheckShellExecuteResult,
 * which asks ShellExecuteErrorText for the message to show when the code means failure. The split
 * lets a caller with a code of its own use the check or the text alone.
 */
#include "base/mvuShellUtils.h"

#include "base/mvuMessages.h"
#include "platform/ShellExecute.h"

namespace mv {

QString ShellExecuteErrorText(int Code)
{
    switch (Code) {
    case 0:
        return QStringLiteral("The operating system is out of memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied access to the specified file.");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .exe file is invalid (non-Win32 .exe or error in .exe image).");
    case 26:
        return QStringLiteral("A sharing violation occurred.");
    case 27:
        return QStringLiteral("The file name association is incomplete or invalid.");
    case 28:
        return QStringLiteral("The DDE transaction could not be completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral(
            "The DDE transaction could not be completed because other DDE transactions were "
            "being processed.");
    case 31:
        return QStringLiteral(
            "There is no application associated with the given file name extension. This error "
            "will also be returned if you attempt to print a file that is not printable.");
    case 32:
        return QStringLiteral("The specified DLL was not found.");
    default:
        // The empty string tells CheckShellExecuteResult that there is nothing to show, so a new
        // code needs a case here before its failure becomes visible.
        return QString();
    }
}

bool CheckShellExecuteResult(int Code)
{
    // 32 is itself an error code with a text above, so the comparison must stay strict: 33
    // succeeds, 32 fails.
    if (Code > 32)
        return true;
    const QString text = ShellExecuteErrorText(Code);
    // A code such as 4 has no text and fails silently; the caller then learns of it from the false
    // result alone.
    if (!text.isEmpty())
        ShowErrorMessage(text);
    return false;
}

bool ShellExecuteFile(QWidget *Window, const QString &Verb, const QString &FileName,
                      const QString &Parameters, const QString &Directory, int ShowCommand)
{
    Q_UNUSED(Window);
    return CheckShellExecuteResult(shellExecute(Verb, FileName, Parameters, Directory, ShowCommand));
}

} // namespace mv
