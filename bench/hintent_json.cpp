// JSON through records against plain jsoncpp on a controller task-queue answer: one parse
// and one write of the same document on each side, each tree destroyed inside its own
// timing, measured in alternating batches in one run.
#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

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

// The thread's own CPU time: on a shared machine, time spent waiting for a processor
// would blur the comparison.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each side from the form its interface takes to the form it gives: jsoncpp from bytes
// to bytes, the record from text to text. Both parse with the reader the record uses.
double jsoncppRun(const std::string& text, const Json::StreamWriterBuilder& builder) {
  const double start = threadSeconds();
  {
    Json::Value root;
    Json::Reader reader;
    reader.parse(text.data(), text.data() + text.size(), root, true);
    std::string out = Json::writeString(builder, root);
    benchmark::DoNotOptimize(out);
  }
  return threadSeconds() - start;
}

double recordRun(const QString& text) {
  const double start = threadSeconds();
  {
    HSharedPtr record = CHIntent::fromJson(text);
    QString out = record->toJson();
    benchmark::DoNotOptimize(out);
  }
  return threadSeconds() - start;
}

// One state iteration is one round: a batch of each side, the side that goes first
// alternating from round to round. "ratio" is the median of the rounds' record time over
// jsoncpp time, "ratio_min" and "ratio_max" its spread (aim: ratio of 1.5 or less).
void BM_RecordAgainstJsoncpp(benchmark::State& state) {
  const int kBatch = 5;
  const std::string text = taskQueue(static_cast<int>(state.range(0)));
  const QString qtext = QString::fromStdString(text);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // The two sides write the same members; a record path that dropped some would look fast.
  {
    Json::Value fromRecord;
    Json::Value fromText;
    Json::Reader reader;
    const std::string written = CHIntent::fromJson(qtext)->toJson().toStdString();
    if (!reader.parse(written, fromRecord) || !reader.parse(text, fromText) ||
        fromRecord.getMemberNames() != fromText.getMemberNames() ||
        fromRecord["Members"].size() != fromText["Members"].size()) {
      state.SkipWithError("the record path does not write the document back");
      return;
    }
  }
  std::vector<double> ratios;
  double plainTotal = 0;
  double recordTotal = 0;
  bool recordFirst = false;
  for (auto _ : state) {
    double plain = 0;
    double record = 0;
    for (int side = 0; side < 2; ++side) {
      const bool runRecord = (side == 0) == recordFirst;
      for (int i = 0; i < kBatch; ++i) {
        if (runRecord) record += recordRun(qtext);
        else plain += jsoncppRun(text, builder);
      }
    }
    recordFirst = !recordFirst;
    ratios.push_back(record / plain);
    plainTotal += plain;
    recordTotal += record;
    state.SetIterationTime(record / kBatch);
  }
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(state.iterations()) * kBatch;
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["record_ms"] = recordTotal * 1000 / runs;
  state.counters["jsoncpp_ms"] = plainTotal * 1000 / runs;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}

BENCHMARK(BM_RecordAgainstJsoncpp)
    ->Arg(250)
    ->Arg(2000)
    ->Arg(8000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
