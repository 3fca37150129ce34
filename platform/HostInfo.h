#pragma once
// The computer and the user the program runs for.
#include <QString>

namespace mv {

// The host name of the computer; empty when unknown.
QString hostComputerName();

// The login name of the process's effective user (from the password database); empty when the user has
// no entry there.
QString hostUserName();

} // namespace mv
