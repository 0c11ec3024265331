// The registered fatal-error log upload.
#include "fatallogupload.h"

#include <atomic>

namespace {
std::atomic<FatalLogUploadFn> g_uploader{nullptr};
}  // namespace

void CFatalLogUpload::setUploader(FatalLogUploadFn uploader) { g_uploader.store(uploader); }

FatalLogUploadFn CFatalLogUpload::uploader() { return g_uploader.load(); }
