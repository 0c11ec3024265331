// The stop flag, written by a signal handler and read by the main thread without a lock.
#include "stoprequest.h"

#include <atomic>

namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is written from a signal handler");

}  // namespace

void CStopRequest::set() { g_stopRequested.store(true); }

bool CStopRequest::isSet() { return g_stopRequested.load(); }

void CStopRequest::clear() { g_stopRequested.store(false); }
