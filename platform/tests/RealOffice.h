#pragma once
// The real PDF helper and office, for the tests and the benchmark that start them from the build tree
// (their targets define MV_PDFHELPER_PATH).
#include "platform/pdf/PdfRenderer.h"

namespace mv::testing {

// The helper built beside the tests. Its limits are far beyond what it needs even on a slow or busy
// machine: what is tested and measured is what the office makes, and the time limits are tested with a
// stand-in.
inline PdfRendererOptions realHelperOptions()
{
    PdfRendererOptions options;
    options.helperPath = QStringLiteral(MV_PDFHELPER_PATH);
    options.startTimeoutMs = 300000;
    options.documentTimeoutMs = 120000;
    return options;
}

} // namespace mv::testing
