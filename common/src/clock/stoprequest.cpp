// The stop flag, written by a signal handler and read by the main thread without a lock.
#include "stoprequest.h"

#include <atomic>

namespace {

// How many stop requests came; a count, so that a second one can be told from the first.
std::atomic<int> g_stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop count is written from a signal handler");

}  // namespace

void CStopRequest::set() { g_stopRequests.fetch_add(1); }

bool CStopRequest::isSet() { return g_stopRequests.load() > 0; }

bool CStopRequest::isRepeated() { return g_stopRequests.load() > 1; }

void CStopRequest::clear() { g_stopRequests.store(0); }
