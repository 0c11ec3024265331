// The application's result codes: plain ints passed up from every layer of the REST
// integration and the command framework, 0 for success. Peers and scripts read them
// through the exit status and the controller's task results, so the values are fixed.
#pragma once

#include "messagecode.h"

namespace ResultCode {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;                   // general failure, a lock or BLOB step failed
constexpr int kNotAllowedInDeployState = 14;  // command not allowed in the current deploy state
constexpr int kInvalidArgument = 15;          // invalid argument value
constexpr int kPreconditionFailed = 16;       // HTTP 412; also: the console changed its InstallState
constexpr int kServerError = 17;              // HTTP 500
constexpr int kNoContent = 19;                // HTTP 204
constexpr int kBadRequest = 20;               // HTTP 400
constexpr int kUnauthorized = 21;             // HTTP 401
constexpr int kNotJson = 22;                  // a GET answered 200 without a JSON object
constexpr int kFirmwareTooOld = 24;           // controller firmware too old
constexpr int kRefusedInUpdateMode = 27;      // update request refused in the current update mode
constexpr int kVirtualMediaBusy = 28;         // the controller's virtual media is busy
constexpr int kOtherHttpStatus = 31;          // any HTTP status without a code of its own
// Finished, with the message "Success" (a reboot requested, a stage or deploy step done);
// the program exits 0.
constexpr int kSuccessMessage = static_cast<int>(MessageCode::kSuccess);  // 33
// A reboot could not be requested: the message "RebootError".
constexpr int kRebootError = static_cast<int>(MessageCode::kRebootError);  // 55
// Another instance of the update tool runs: the message "OrreryRunningInstanceFound".
constexpr int kOrreryRunning = static_cast<int>(MessageCode::kOrreryRunningInstanceFound);  // 49
constexpr int kNotFound = 71;                                                               // HTTP 404
constexpr int kComponentFailed = 93;       // a component or task failed
constexpr int kSelfUpdateInProgress = 94;  // the product is updating itself
constexpr int kUnsupportedMediaType = 96;  // HTTP 415
constexpr int kDriverMissing = 121;        // the host-channel driver is not installed
constexpr int kAccessDenied = 122;         // the controller denied access

}  // namespace ResultCode
