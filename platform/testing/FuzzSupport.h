#pragma once
// Shared set-up of the fuzz targets: the first call creates the application object (offscreen), points
// every folder the program writes to into a private temporary folder, starts the given module lists and
// makes message boxes unattended. Later calls do nothing, so a target calls it at the top of every input.
// Inputs are handed to LLVMFuzzerTestOneInput both by libFuzzer (the MV_FUZZ build) and by the corpus
// replay program of the normal build.
#include "platform/rtl/Modules.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace mv::fuzzing {

void startOnce(const std::vector<const ModuleList *> &modules);

// The private temporary folder of this run (created by startOnce).
QString scratchFolder();
// Writes the bytes into a file of the scratch folder and answers its path; the same name is reused.
QString scratchFile(const QString &name, const QByteArray &bytes);

// Text from fuzz bytes: the bytes as UTF-16 when the first byte is odd (after that byte), else as UTF-8.
// Both forms let the fuzzer reach any character, lone surrogates included.
QString textOf(const uint8_t *data, size_t size);

// Stops the run loudly with the message: the target found a broken rule (not a crash of the code).
[[noreturn]] void fail(const char *what, const QString &detail = QString());

} // namespace mv::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
