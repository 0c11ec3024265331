// The fixture of the adapter's REST tests: a registered product on a generation-4
// controller with firmware that passes the gate, the process logger, the fake clock
// and the simulator's REST test control; adapters made on demand. For test binaries
// that link the service library and the simulator fixture.
#pragma once

#include <QDir>
#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "logcapture.h"
#include "mirarest.h"
#include "risadapter.h"
#include "simulatorfixture.h"
#include "testhostroot.h"

namespace quilltest {

// The registry and schema uploads of a registration, in the order they are sent.
inline std::vector<std::string> RegistrationUploads() {
  return {
      "PUT /redfish/v1/registrystore/registries/en/quillreg.v2_5_6.quillreg/",
      "PUT /redfish/v1/registrystore/registries/jp/quillreg.v2_5_6.quillreg/",
      "PUT /redfish/v1/schemastore/jp/QUILL.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/en/QUILL.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/jp/QUILLSettings.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/en/QUILLSettings.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/jp/QUILLTaskSettings.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/en/QUILLTaskSettings.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/jp/QUILLSystemInventory.v2_5_6.json/",
      "PUT /redfish/v1/schemastore/en/QUILLSystemInventory.v2_5_6.json/",
  };
}

// One task-settings entry the task validators accept.
inline std::string ValidTask() {
  return R"({"Properties":{"BaselineSettings":{"Type":"bios","ProgramName":"flash","Order":1},)"
         R"("TaskResults":{"TaskState":"Pending"}}})";
}

class RestAdapterCase : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override {
    SimulatorOptions o = SimulatorOptions::WithConnection(4);
    o.settings = {"firmware=2.30", "stores.start=registered"};
    return o;
  }
  void SetUp() override {
    SimulatorFixture::SetUp();
    log_.reset(new LogCapture);
    clock_.reset(new FakeClock);
    rest_.reset(new MiraRest(state()));
    // A controller error of an earlier case must not be read as this one's.
    lastMiraErrorMessageId.clear();
  }
  void TearDown() override {
    rest_.reset();
    clock_.reset();
    log_.reset();
    SimulatorFixture::TearDown();
  }
  std::unique_ptr<CRISAdapter> adapter() const {
    return std::unique_ptr<CRISAdapter>(new CRISAdapter(QDir::currentPath(), false, true));
  }

  // The program's own directory in the host root, with a copy of the data files: the
  // default pages are read from there and a registration may write its recovery file.
  QString makeProgramDirectory() const {
    MakeDirs(hostRoot().path("/opt/quill/bin"));
    MakeDirs(hostRoot().path("/opt/quill/data"));
    const QDir source(QStringLiteral(QUILL_SOURCE_DIR "/data"));
    for (const QString& name : source.entryList(QDir::Files))
      QFile::copy(source.filePath(name), QString::fromStdString(hostRoot().path("/opt/quill/data/")) + name);
    return QString::fromStdString(hostRoot().path("/opt/quill/bin"));
  }

  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<MiraRest> rest_;
};

}  // namespace quilltest
