// The update-manager tool's install-details report, in its element layout, for the tests
// of the deploy results and the deploy completion.
#pragma once

#include <string>
#include <vector>

namespace quilltest {

struct Result {
  std::string file;
  std::string previous;
  std::string installed;
  std::string code = "Success";
  bool success = true;
  int resultCode = 0;
};

// The report's flags for what the tool set aside (the result readers' tests want them set).
struct SetAside {
  bool omittedComponents = true;
  bool failedDependencies = true;
};

// An install-details report in the tool's element layout; node "-" leaves NodeReturnCode out.
inline std::string InstallDetails(const std::string& node, const std::vector<Result>& results,
                                  bool withSection = true, int count = 0, bool installerSuccess = true,
                                  SetAside setAside = {}) {
  const auto flag = [](bool set) { return std::string(set ? "true" : "false"); };
  std::string x = std::string("<InstallDetails><IsInstallerSuccess>") + flag(installerSuccess) +
                  "</IsInstallerSuccess><HasOmittedComponents>" + flag(setAside.omittedComponents) +
                  "</HasOmittedComponents><HasFailedDependencies>" + flag(setAside.failedDependencies) +
                  "</HasFailedDependencies>";
  if (node != "-") x += "<NodeReturnCode>" + node + "</NodeReturnCode>";
  x += "<ComponentCount>" + std::to_string(count) + "</ComponentCount>";
  if (withSection) {
    x += "<ComponentResults>";
    for (const Result& r : results)
      x += "<Component><ComponentName>" + r.file + "</ComponentName><ComponentDescription>D " + r.file +
           "</ComponentDescription><PreviousVersion>" + r.previous + "</PreviousVersion><InstalledVersion>" +
           r.installed + "</InstalledVersion><ComponentReturnCode>" + r.code +
           "</ComponentReturnCode><ComponentSize>10</ComponentSize><ComponentInstallTimeInSecs>3"
           "</ComponentInstallTimeInSecs><ComponentStartTime>s</ComponentStartTime><ComponentEndTime>e"
           "</ComponentEndTime><IsComponentSuccess>" +
           (r.success ? "true" : "false") + "</IsComponentSuccess><ResultCode>" +
           std::to_string(r.resultCode) + "</ResultCode></Component>";
    x += "</ComponentResults>";
  }
  return x + "</InstallDetails>";
}

}  // namespace quilltest
