#pragma once
// Exception handlers by exception class name: the crash handler asks this registry before it shows the
// crash-report dialog. Names ignore case. Filled and read on the user-interface thread only.
#include "platform/rtl/Exception.h"

#include <QString>

#include <functional>

class QObject;

namespace mv {

// A handler gets the sender (null from the crash handler), the exception and sets Handled when it has
// dealt with it.
using TmvHandleException = std::function<void(QObject *Sender, Exception &E, bool &Handled)>;

// Registers Handler for exceptions of exactly the class ClassName; replaces an earlier handler of that
// name. An empty handler removes the entry.
void RegisterExceptionHandler(const QString &ClassName, TmvHandleException Handler);
void UnregisterExceptionHandler(const QString &ClassName);

// Calls the handler registered for the class of E (the class itself, not its ancestors) with a null
// sender, E and Handled; does nothing when there is none.
void DispatchExceptionHandler(Exception &E, bool &Handled);

// True when the class of Obj or one of its ancestors is named AClass (ignoring case); false for null.
bool InheritsFromByName(const Exception *Obj, const QString &AClass);

void startExceptionUtils();  // creates the registry
void finishExceptionUtils(); // frees it
} // namespace mv
