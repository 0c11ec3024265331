// The fatal-error log upload as the utility class reaches it: the upload goes through
// the controller REST layer of the application, above this library, so the application
// registers it here, as it registers the audit log factory with the logger.
#pragma once

#include <QString>

// Gathers the logs after a failed start and sends them to the controller.
using FatalLogUploadFn = void (*)(const QString& applicationDirectory, bool generation10);

class CFatalLogUpload {
 public:
  // Null clears the registration.
  static void setUploader(FatalLogUploadFn uploader);
  static FatalLogUploadFn uploader();
};
