// The controller-managed status command against the simulated controller: the report's
// status section and the queue inventory built from the expanded task queue and the
// component repository (golden file), a queue without components, and a queue or
// repository that cannot be read, which the command reports as a failure.
#include "vellumstatuscommandexecutor.h"

#include <gtest/gtest.h>

#include <string>

#include "statusreportcase.h"
#include "updatemodeprint.h"

namespace {

using quilltest::CapturedOutput;
using quilltest::KeyValueLine;
using quilltest::kQueuePath;
using quilltest::kRepositoryPath;

const char kQueue[] =
    R"({"Members@odata.count":6,"Members":[)"
    R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/1","Command":"ApplyUpdate","State":"Pending",)"
    R"("Filename":"Tarn-bmc_1.50.bin","Name":"Mira firmware update","UpdatableBy":["Bmc","RuntimeAgent"]},)"
    R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/2","Command":"applyupdate","State":"Complete",)"
    R"("Filename":"Tarn-nic-driver_1.4.2.zip","Name":"NIC driver","UpdatableBy":"runtimeagent"},)"
    R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/3","Command":"ResetServer","State":"Pending",)"
    R"("Name":"Reset","UpdatableBy":["RuntimeAgent"]},)"
    R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/4","Command":"ApplyUpdate","State":"Pending",)"
    R"("Filename":"Tarn-uefi_2.2.bin","Name":"UEFI capsule","UpdatableBy":["Uefi"]},)"
    R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/5","Command":"Wait","State":"Pending",)"
    R"("WaitTimeSeconds":"5","UpdatableBy":["RuntimeAgent"]},)"
    R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/6","Command":"ApplyUpdate","State":"Pending",)"
    R"("Filename":"Tarn-nic-driver_1.4.2.zip","Name":"NIC driver again","UpdatableBy":"runtimeagent"}]})";

const char kRepository[] =
    R"({"Members@odata.count":3,"Members":[)"
    R"({"Filename":"Tarn-bmc_1.50.bin","Version":"1.50","Criticality":"Critical","Activates":"immediately"},)"
    R"({"Filename":"Tarn-spare_9.9.zip","Version":"9.9","Criticality":"Optional","Activates":"AfterReboot"},)"
    R"({"Filename":"Tarn-nic-driver_1.4.2.zip","Version":"1.4.2","Criticality":"Recommended",)"
    R"("Activates":"AfterReboot"}]})";

const char kMissingComponent[] =
    "The component mentioned in the update queue is not present in the component repository";

class VellumStatusCommand : public quilltest::StatusReportCase {
 protected:
  void SetUp() override {
    StatusReportCase::SetUp();
    seedProduct(
        R"({"OperationRequestor":"Mira Lantern","Mode":"AutoDeploy"})",
        R"({"RequestStatus":"Idle","UriBaseline":"https://u:p@repo.example/b.iso","EnableMiraQueuedUpdates":true,)"
        R"("OptionalComponents":{"OWL":false,"SNMP":false,"WBEM":false}})");
  }
  int run(std::string& output) {
    CRISInterface& ris = newCache(false, true);
    EXPECT_TRUE(ris.isVellumMode());
    int result = -1;
    output = CapturedOutput([&] {
      CVellumStatusCommandExecutor executor(false, false, &ris, false, false, adapter_.get());
      EXPECT_TRUE(executor.isCommandAllowed());
      result = executor.execute();
    });
    return result;
  }
  // The queue inventory block, from its heading on.
  static std::string inventoryBlock(const std::string& output) {
    const size_t at = output.find("\n--------------------\n[ INVENTORY REPORT ]");
    return at == std::string::npos ? std::string() : output.substr(at + 1);
  }
};

TEST_F(VellumStatusCommand, TheQueueInventoryMatchesItsGoldenFile) {
  rest_->seed(kQueuePath, kQueue);
  rest_->seed(kRepositoryPath, kRepository);
  std::string output;
  EXPECT_EQ(run(output), 0);
  ASSERT_EQ(cache_->getUpdateMode(), UpdateMode::kTaskWaiting);
  EXPECT_MATCHES_GOLDEN("report_controllermanaged.txt", output);
  // The UEFI capsule is queued but not in the repository; the spare is the reverse.
  EXPECT_EQ(log_->count(kMissingComponent), 1);
  EXPECT_TRUE(log_->contains("Number of entries in the task queue is 6"));
  EXPECT_TRUE(log_->contains("Vellum Mode : Fetch Mira task queue directly"));
}

TEST_F(VellumStatusCommand, AQueueWithoutComponentsShowsEmptyCounts) {
  rest_->seed(
      kQueuePath,
      R"({"Members@odata.count":2,"Members":[)"
      R"({"Command":"ResetServer","State":"Pending","UpdatableBy":["RuntimeAgent"]},)"
      R"({"Command":"Wait","State":"Pending","WaitTimeSeconds":"1","UpdatableBy":["RuntimeAgent"]}]})");
  rest_->seed(kRepositoryPath, kRepository);
  std::string output;
  EXPECT_EQ(run(output), 0);
  EXPECT_EQ(inventoryBlock(output), "--------------------\n[ INVENTORY REPORT ]\n--------------------\n\n" +
                                        KeyValueLine("ComponentCountInMiraTaskQueue", "0") +
                                        KeyValueLine("QuillUpdateableComponents", "0") +
                                        KeyValueLine("UEFIUpdateableComponents", "0") +
                                        KeyValueLine("MiraUpdateableComponents", "0") +
                                        KeyValueLine("RebootRequiredAfterDeploy", "no"));
  EXPECT_EQ(log_->count(kMissingComponent), 0);
}

// A read that fails is not shown as an empty queue or repository: the inventory still
// prints what could be read, and the command answers 1.
TEST_F(VellumStatusCommand, AnUnreadableQueueOrRepositoryFailsTheCommand) {
  struct Case {
    const char* name;
    const char* pattern;
    int status;
    const char* body;
    const char* firstComponentLines;  // after "Component 1)" and its blank line; empty: no block
  };
  const std::string bmcWithRepository = KeyValueLine("ComponentFileName", "Tarn-bmc_1.50.bin") +
                                        KeyValueLine("ComponentName", "Mira firmware update") +
                                        KeyValueLine("RebootRequired", "no") +
                                        KeyValueLine("VersionInMiraTaskQueue", "1.50");
  const std::string bmcWithoutRepository = KeyValueLine("ComponentFileName", "Tarn-bmc_1.50.bin") +
                                           KeyValueLine("ComponentName", "Mira firmware update") +
                                           KeyValueLine("RebootRequired", "") +
                                           KeyValueLine("VersionInMiraTaskQueue", "");
  const Case cases[] = {
      {"queue answers 500", "*/UpdateTaskQueue/?$expand=.", 500, "", ""},
      {"queue answers text", "*/UpdateTaskQueue/?$expand=.", 200, "not json", ""},
      {"repository answers 404", "*/ComponentRepository/?$expand=.", 404, "", bmcWithoutRepository.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->seed(kQueuePath, kQueue);
    rest_->seed(kRepositoryPath, kRepository);
    // The mode detection's own expanded read goes first and must pass.
    CRISInterface& ris = newCache(false, true);
    ASSERT_EQ(ris.getUpdateMode(), UpdateMode::kTaskWaiting);
    rest_->queueFault("GET", c.pattern, c.status, -1, c.body);
    int result = -1;
    const std::string output = CapturedOutput([&] {
      CVellumStatusCommandExecutor executor(false, false, &ris, false, false, adapter_.get());
      result = executor.execute();
    });
    EXPECT_EQ(result, 1);
    EXPECT_NE(output.find("Reading the Mira "), std::string::npos) << output;
    const std::string block = inventoryBlock(output);
    const std::string expected = std::string(c.firstComponentLines);
    if (expected.empty()) {
      EXPECT_NE(block.find(KeyValueLine("ComponentCountInMiraTaskQueue", "0")), std::string::npos) << block;
      EXPECT_EQ(block.find("Component 1)"), std::string::npos) << block;
    } else {
      EXPECT_NE(block.find("Component 1)\n\n" + expected), std::string::npos) << block;
      EXPECT_NE(block.find(KeyValueLine("RebootRequiredAfterDeploy", "no")), std::string::npos) << block;
    }
    EXPECT_EQ(log_->count(kMissingComponent), 0);
  }
  (void)bmcWithRepository;
}

}  // namespace
