// CGlobal: process-wide flags of the run that the application core sets and reads.
#include <atomic>

#include "global.h"

namespace {

std::atomic<bool> g_logUploadRequested{false};

}  // namespace

void CGlobal::setLogUploadRequested(bool requested) { g_logUploadRequested = requested; }

bool CGlobal::logUploadRequested() { return g_logUploadRequested; }
