// The quill program installed into a test host root the way the host has it: the built
// binary in /opt/quill/bin, the data files in /opt/quill/data, the host's libcrypto where
// the program looks for it; and the merge of members into a simulator resource and the
// queued deploy's resources, which the tests and benches of the running program use to set
// the controller's side up.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <string>

#include "mirarest.h"
#include "testhostroot.h"

namespace quilltest {

// The installed program's path; empty when the binary could not be copied.
inline std::string InstallProgram(const TestHostRoot& root, const char* program, const char* dataDir,
                                  const char* multiarchLibDir) {
  const std::string bin = root.path("/opt/quill/bin/quill");
  MakeDirs(root.path("/opt/quill/bin"));
  if (!QFile::copy(QString::fromUtf8(program), QString::fromStdString(bin))) return std::string();
  ::chmod(bin.c_str(), 0755);
  const QString data = QString::fromStdString(root.path("/opt/quill/data"));
  QDir().mkpath(data);
  for (const QString& name : QDir(QString::fromUtf8(dataDir)).entryList(QDir::Files))
    QFile::copy(QString::fromUtf8(dataDir) + "/" + name, data + "/" + name);
  const std::string lib = root.path(multiarchLibDir);
  MakeDirs(lib);
  ::symlink((std::string(multiarchLibDir) + "/libcrypto.so.3").c_str(), (lib + "/libcrypto.so.3").c_str());
  return bin;
}

// The console's server settings before the console has taken the host over: the
// product's own settings decide, and a pass can read all its name spaces.
constexpr char kUntakenConsolePage[] =
    R"({"InstallType":"FirmwareOnly","ForceInstall":false,"BaselineUri":"None",)"
    R"("EnableMiraQueuedUpdates":false,"InstallState":{"State":"Uninitialized"}})";

// Merges the members (a JSON object's text) into the resource at the simulator.
inline void MergeResource(const MiraRest& rest, const char* path, const std::string& members) {
  Json::Value doc = rest.read(path);
  Json::Value add;
  Json::Reader().parse(members, add);
  for (const std::string& name : add.getMemberNames()) doc[name] = add[name];
  rest.seed(path, doc.toStyledString());
}

// The controller's side of a registered product in the automatic deploy-and-reboot mode
// with queued updates on, staging into the directory, beside a console that has not taken
// the host over: what a service pass needs to carry out the items of the queue.
inline void SeedQueuedDeploy(const MiraRest& rest, const std::string& staging) {
  MergeResource(rest, "/redfish/v1/Systems/1/tarnquill",
                std::string(R"({"Mode":"AutoDeployReboot","OperationRequestor":"OS Administrator",)") +
                    R"("StagingDirectory":")" + staging + "\"}");
  MergeResource(rest, "/redfish/v1/Systems/1/tarnquill/settings",
                R"({"OperationMode":"Online","EnableMiraQueuedUpdates":true,"RequestStatus":"Staged",)"
                R"("RebootOptions":{"Action":"IfNeeded","DelaySeconds":60,"RebootMessage":"Rebooting"}})");
  rest.seed("/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings", kUntakenConsolePage);
  rest.seed("/redfish/v1/Managers/1/DateTime", R"({"DateTime":"2026-12-16T14:05:07+00:00"})");
}

}  // namespace quilltest
