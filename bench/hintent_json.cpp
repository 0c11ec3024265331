// JSON through records against plain jsoncpp on a controller task-queue answer: one parse
// and one write of the same document on each side, each tree destroyed inside its own
// timing, measured in alternating batches in one run.
#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <string>

#include "hintent.h"
#include "interleaved.h"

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

// Each side from the form its interface takes to the form it gives: jsoncpp from bytes
// to bytes, the record from text to text. Both parse with the reader the record uses.
// The tree is destroyed inside the run.
void jsoncppRun(const std::string& text, const Json::StreamWriterBuilder& builder) {
  Json::Value root;
  Json::Reader reader;
  reader.parse(text.data(), text.data() + text.size(), root, true);
  std::string out = Json::writeString(builder, root);
  benchmark::DoNotOptimize(out);
}

void recordRun(const QString& text) {
  HSharedPtr record = CHIntent::fromJson(text);
  QString out = record->toJson();
  benchmark::DoNotOptimize(out);
}

// The batch's seconds of this thread's own CPU: on a shared machine, time spent waiting
// for a processor would blur the comparison.
template <class F>
double cpuOfBatch(int runs, F&& run) {
  const double start = quillbench::CpuSeconds();
  for (int i = 0; i < runs; ++i) run();
  return quillbench::CpuSeconds() - start;
}

// Rounds of a batch of each side, the side that goes first alternating from round to
// round. "ratio" is the median of the rounds' record time over jsoncpp time, with its
// spread (aim: ratio of 1.5 or less).
void BM_RecordAgainstJsoncpp(benchmark::State& state) {
  const int kBatch = 5;
  const int kRounds = 20;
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
  quillbench::Sides seconds;
  quillbench::Ratios ratios;
  for (auto _ : state) {
    ratios = quillbench::Interleave(
        kRounds, [&](int) { return cpuOfBatch(kBatch, [&] { recordRun(qtext); }); },
        [&](int) { return cpuOfBatch(kBatch, [&] { jsoncppRun(text, builder); }); }, &seconds, 1.0,
        quillbench::Reading::kTime);
    state.SetIterationTime(seconds.subject / (kRounds * kBatch));
  }
  const double runs = static_cast<double>(kRounds) * kBatch;
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["record_ms"] = seconds.subject * 1000 / runs;
  state.counters["jsoncpp_ms"] = seconds.baseline * 1000 / runs;
  ratios.report(state);
}

BENCHMARK(BM_RecordAgainstJsoncpp)
    ->Arg(250)
    ->Arg(2000)
    ->Arg(8000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
