// JSON through records against plain jsoncpp on a controller task-queue answer: parse
// and write cost side by side, and growth with the member count.
#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <memory>
#include <string>

#include "hintent.h"

namespace {

// A task queue answer like the controller's: about 500 bytes per member, so 2,000
// members make a document of about 1 MB.
std::string taskQueue(int members) {
  std::string text =
      "{\"@odata.context\":\"/redfish/v1/$metadata#TaskQueue.TaskQueue\",\"@odata.id\":"
      "\"/redfish/v1/UpdateService/TaskQueue\",\"Name\":\"Task Queue\",\"Members\":[";
  for (int i = 0; i < members; ++i) {
    if (i) text += ",";
    const std::string n = std::to_string(i);
    text += "{\"@odata.id\":\"/redfish/v1/UpdateService/TaskQueue/Members/" + n + "\",\"Id\":\"" + n +
            "\",\"TaskState\":\"Pending\",\"ComponentName\":\"BIOS firmware package for host " + n +
            "\",\"ComponentVersion\":\"2.19.1\",\"Size\":" + std::to_string(3000000000LL + i) +
            ",\"Progress\":0.25,\"RebootRequired\":true,\"Targets\":[\"/redfish/v1/Systems/1\","
            "\"/redfish/v1/Managers/1\"],\"Schedule\":{\"StartTime\":\"2026-12-21T18:00:00Z\","
            "\"Repeat\":false,\"Window\":3600},\"Messages\":[{\"MessageId\":\"Base.1.8.Success\","
            "\"Severity\":\"OK\"}],\"Oem\":{\"Vendor\":{\"Note\":null,\"Retries\":3}}}";
  }
  text += "],\"Members@odata.count\":" + std::to_string(members) + "}";
  return text;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Parse: the reported time is the record path; the counters put plain jsoncpp beside it.
void BM_ParseTaskQueue(benchmark::State& state) {
  const std::string text = taskQueue(static_cast<int>(state.range(0)));
  const QString qtext = QString::fromStdString(text);
  double plain = 0, record = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Json::Value root;
    Json::Reader reader;
    reader.parse(text.data(), text.data() + text.size(), root, true);
    benchmark::DoNotOptimize(root);
    auto t1 = std::chrono::steady_clock::now();
    HSharedPtr parsed = CHIntent::fromJson(qtext);
    benchmark::DoNotOptimize(parsed);
    auto t2 = std::chrono::steady_clock::now();
    plain += seconds(t0, t1);
    record += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["jsoncpp_ms"] = plain * 1000 / state.iterations();
  state.counters["ratio"] = record / plain;
  state.SetComplexityN(state.range(0));
}

void BM_WriteTaskQueue(benchmark::State& state) {
  const std::string text = taskQueue(static_cast<int>(state.range(0)));
  Json::Value root;
  Json::Reader reader;
  reader.parse(text.data(), text.data() + text.size(), root, true);
  HSharedPtr parsed = CHIntent::fromJson(QString::fromStdString(text));
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  double plain = 0, record = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string out = Json::writeString(builder, root);
    benchmark::DoNotOptimize(out);
    auto t1 = std::chrono::steady_clock::now();
    QByteArray written = parsed->toJson().toUtf8();
    benchmark::DoNotOptimize(written);
    auto t2 = std::chrono::steady_clock::now();
    plain += seconds(t0, t1);
    record += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  state.counters["jsoncpp_ms"] = plain * 1000 / state.iterations();
  state.counters["ratio"] = record / plain;
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ParseTaskQueue)->RangeMultiplier(2)->Range(250, 8000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_WriteTaskQueue)->RangeMultiplier(2)->Range(250, 8000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
