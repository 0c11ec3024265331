// One queued component through the program, as the host runs it: `quill /svc` against the
// simulator (a generation-5 controller, so the channel is secured) and the fake host tools,
// with a component of 16 and of 64 MiB in the controller's repository and one Pending
// ApplyUpdate item for it in the queue. Each round starts the service, which downloads,
// checks, unpacks and installs the component in its first pass, and stops it; beside it,
// in an order that reverses every round, the bench sends the same bytes as bare exchanges
// (152-byte requests, 2,088-byte replies, one per 2,048-byte piece) over a secured channel
// of its own to the same simulator, twice: on a channel prepared (its settling step and
// key agreement done) before the timing starts, the channel's own limit, and on a fresh
// channel that its first exchange prepares inside the timing, as the product's download
// prepares its own. "ratio" is the component's share of the prepared channel's limit (the
// bare exchanges' time over the component's, from the start of its download to the end
// of its deployment), "fresh_ratio" its share of the fresh channel's; the phases come
// from the service's log time stamps (download: from
// its start to the moment the downloaded file is closed, which the bench sees through
// inotify; check: from there to the log line that reports the download successful;
// unpack: from the installer's start to its validation of the bundle found; install:
// from there to the end of the deployment, clean-up included).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bareexchange.h"
#include "fakehost.h"
#include "installedprogram.h"
#include "interleaved.h"
#include "mirarest.h"
#include "serviceprocess.h"
#include "simulatorsession.h"
#include "testhostroot.h"
#include "zipbuilder.h"

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr int kPiece = 2048;
constexpr int kRounds = 8;
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
constexpr char kItemPath[] = "/redfish/v1/updateService/updatetaskqueue/1";
constexpr char kRecordPath[] = "/redfish/v1/updateService/ComponentRepository/1";
constexpr char kStaging[] = "/var/tmp/quill/stagingdirectory";
constexpr char kFileName[] = "bench-driver.zip";
// The line the service logs once its first pass is over.
constexpr char kFirstPassDone[] = "PollingIntervalInMinutes=";

// The bytes of a zip of these entries, written through a file in the directory.
std::string ZipBytes(const std::string& directory, const std::vector<quilltest::ZipEntry>& entries) {
  const std::string path = directory + "/bench-zip.tmp";
  quilltest::WriteZip(path, entries);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path.c_str());
  return bytes;
}

// A component zip of about `bytes` at path: an offline bundle that esxcli takes as a
// depot, its payload random (so that nothing compresses it) and stored.
void WriteComponent(const std::string& path, size_t bytes) {
  std::string payload(bytes - 4096, '\0');
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(&payload[i], &v, 8);
  }
  quilltest::ZipEntry blob{"vib20/tarn-driver/payload.bin", std::move(payload)};
  blob.stored = true;
  const std::string directory = path.substr(0, path.rfind('/'));
  quilltest::ZipEntry bundle{
      "TARN-driver_1.0-offline_bundle.zip",
      ZipBytes(directory, {{"index.xml", "<vendorList/>"},
                           {"vendor-index.xml", "<vendor/>"},
                           {"metadata.zip", ZipBytes(directory, {{"vmware.xml", "<metadata/>"}})},
                           blob})};
  bundle.stored = true;
  quilltest::WriteZip(path, {bundle});
}

// The times of one round, in ms since the epoch (the log's clock), 0 where not seen.
struct Marks {
  qint64 start = 0;       // "Downloading component ... to staging directory"
  qint64 downloaded = 0;  // the downloaded file closed after writing (inotify)
  qint64 checked = 0;     // "... to staging directory successful"
  qint64 unpacking = 0;   // "Deploying component ... at location"
  qint64 validating = 0;  // "Running command [...] to validate the bundle file"
  qint64 deployed = 0;    // "Component (...) deployment completed with (...)"
  bool complete() const {
    return start && downloaded && checked && unpacking && validating && deployed && start <= downloaded &&
           downloaded <= checked && checked <= unpacking && unpacking <= validating && validating <= deployed;
  }
};

// The time stamp of the first record holding `text`, as ms since the epoch; 0 when none.
qint64 StampOf(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return 0;
  static const QRegularExpression stamp(
      QStringLiteral("[A-Z][a-z]{2}-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} [ap]m"));
  const QString before = QString::fromStdString(log.substr(at > 400 ? at - 400 : 0, at > 400 ? 400 : at));
  QRegularExpressionMatch last;
  for (auto it = stamp.globalMatch(before); it.hasNext();) last = it.next();
  if (!last.hasMatch()) return 0;
  const QDateTime time =
      QLocale::c().toDateTime(last.captured(0), QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
  return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// Watches the staging directory for the downloaded file's close after writing, from a
// thread of its own; the wall time it saw, in ms since the epoch.
class CloseWatch {
 public:
  CloseWatch(const std::string& directory, const std::string& name) : name_(name) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, directory.c_str(), IN_CLOSE_WRITE);
    thread_ = std::thread([this] { run(); });
  }
  ~CloseWatch() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;
  qint64 closed() const { return closed_; }

 private:
  void run() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_ && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && name_ == e->name && closed_ == 0) closed_ = now;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  std::string name_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<qint64> closed_{0};
  std::thread thread_;
};

// One host root with the simulator, the fake host tools and the installed program.
class QueuedHost {
 public:
  QueuedHost() {
    if (!session_.start()) return;
    rest_.reset(new quilltest::MiraRest(session_.state()));
    if (quilltest::InstallProgram(root_, QUILL_BENCH_PROGRAM, QUILL_BENCH_DATA_DIR,
                                  QUILL_BENCH_MULTIARCH_LIBDIR)
            .empty())
      return;
    quilltest::SeedQueuedDeploy(*rest_, kStaging);
    ready_ = true;
  }
  bool ready() const { return ready_; }

  // The component in the repository with its record (size and SHA-256 digest).
  void seedComponent(size_t bytes) {
    const std::string path = session_.state().repositoryPath(kFileName);
    WriteComponent(path, bytes);
    QFile file(QString::fromStdString(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
    size_ = static_cast<size_t>(file.size());
    rest_->seed(kRecordPath, std::string(R"({"@odata.id":")") + kRecordPath +
                                 R"(","Name":"driver","Filename":")" + kFileName +
                                 R"(","Version":"1.0","UpdatableBy":["RuntimeAgent"],"SizeBytes":)" +
                                 std::to_string(size_) + R"(,"Digest":"sha256:)" +
                                 hash.result().toHex().toStdString() + R"(","ExecutionParameters":""})");
  }
  size_t size() const { return size_; }

  // One service run over a Pending item for the component; false when it did not carry
  // the item out (the marks then say how far it came).
  bool runOnce(Marks& marks, double& peakMiB) {
    // The staging directory as an earlier pass of the product left it (its marker in it),
    // so that it is there to watch from the start; the pass empties it.
    const std::string staging = root_.path(kStaging);
    quilltest::MakeDirs(staging);
    root_.writeFile(std::string(kStaging) + "/.quill-staging", "quill staging directory\n");
    QDir logs(QString::fromStdString(root_.path("/opt/quill/tmp")));
    for (const QString& name : logs.entryList({"quillservice_*.log"}, QDir::Files)) logs.remove(name);
    seedItem();
    CloseWatch watch(staging, kFileName);
    quilltest::ServiceProcess service(root_);
    if (!service.start()) return false;
    const bool done =
        service.waitFor([&] { return service.log().find(kFirstPassDone) != std::string::npos; }, 300000);
    peakMiB = PeakMiB(service.process().processId());
    ::kill(static_cast<pid_t>(service.process().processId()), SIGTERM);
    if (!service.process().waitForFinished(60000)) service.process().kill();
    service.process().waitForFinished(10000);
    const std::string log = service.log();
    marks.start = StampOf(log, std::string("Downloading component ") + kFileName + " to staging directory");
    marks.downloaded = watch.closed();
    marks.checked =
        StampOf(log, std::string("Downloading component ") + kFileName + " to staging directory successful");
    marks.unpacking = StampOf(log, std::string("Deploying component ") + kFileName + " at location");
    marks.validating = StampOf(log, "to validate the bundle file");
    marks.deployed = StampOf(log, std::string("Component (") + kFileName + ") deployment completed with");
    const Json::Value item = rest_->read(kItemPath);
    const bool carried = done && marks.complete() && item["State"].asString() == "Complete" &&
                         item["Result"]["MessageId"].asString() == "Success";
    if (!carried)
      std::fprintf(
          stderr, "round failed: pass %s, item %s %s, marks %lld %lld %lld %lld %lld %lld (log %s kept)\n",
          done ? "ended" : "did not end", item["State"].asString().c_str(),
          item["Result"]["MessageId"].asString().c_str(), marks.start, marks.downloaded, marks.checked,
          marks.unpacking, marks.validating, marks.deployed, root_.path("/opt/quill/tmp").c_str());
    if (!carried) root_.keep();
    return carried;
  }

 private:
  static quilltest::SimulatorOptions Options() {
    quilltest::SimulatorOptions o;
    o.generation = 5;
    o.settings = {"stores.start=registered"};
    o.trace = false;
    o.initializeChannel = true;  // the bare exchanges' channel module
    return o;
  }
  void seedItem() const {
    rest_->seed(kItemPath,
                std::string(R"({"@odata.id":")") + kItemPath +
                    R"(","State":"Pending","Command":"ApplyUpdate","UpdatableBy":["RuntimeAgent"],)" +
                    R"("Filename":")" + kFileName + R"(","Component":")" + kRecordPath + "\"}");
    rest_->seed(kQueuePath, std::string(R"({"Members@odata.count":1,"Members":[{"@odata.id":")") + kItemPath +
                                R"(","State":"Pending"}]})");
  }
  static double PeakMiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
  }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  quilltest::SimulatorSession session_{root_, Options()};
  std::unique_ptr<quilltest::MiraRest> rest_;
  size_t size_ = 0;
  bool ready_ = false;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Bare exchanges of a component's pieces over a secured channel of the bench's own;
// answers their seconds, 0 when one failed. The channel is closed before the service runs
// again, so that the two never hold a device at once.
double BareSeconds(int trips, bool prepared, bool& failed) {
  HCHANNEL channel = nullptr;
  if (HchanCreate(&channel, 0) != 0) {
    failed = true;
    return 0.0;
  }
  quillbench::BareExchange exchange(channel, 152, 2088);
  // The first exchange prepares the channel: outside the timing for the channel's limit,
  // inside it (as one of the pieces) for a fresh channel.
  if (prepared) failed |= !exchange.run(1);
  const double seconds = quillbench::Timed([&] { failed |= !exchange.run(trips); });
  HchanClose(channel);
  return failed ? 0.0 : seconds;
}

// state.range(0): the component's size in MiB.
void BM_QueuedUpdateToBare(benchmark::State& state) {
  static QueuedHost host;
  if (!host.ready()) {
    state.SkipWithError("the simulator or the program did not start");
    return;
  }
  host.seedComponent(static_cast<size_t>(state.range(0)) * kMiB);
  const int trips = static_cast<int>(host.size() / kPiece) + 1;
  std::vector<double> download, check, unpack, install, total, bare, fresh, peak;
  bool failed = false;
  auto subject = [&] {
    Marks m;
    double peakMiB = 0;
    if (!host.runOnce(m, peakMiB)) {
      failed = true;
      return 0.0;
    }
    download.push_back(double(m.downloaded - m.start));
    check.push_back(double(m.checked - m.downloaded));
    unpack.push_back(double(m.validating - m.unpacking));
    install.push_back(double(m.deployed - m.validating));
    total.push_back(double(m.deployed - m.start));
    peak.push_back(peakMiB);
    return total.back() / 1000.0;
  };
  auto prepared = [&] {
    bare.push_back(BareSeconds(trips, true, failed) * 1000.0);
    return bare.back() / 1000.0;
  };
  auto unprepared = [&] {
    fresh.push_back(BareSeconds(trips, false, failed) * 1000.0);
    return fresh.back() / 1000.0;
  };
  quillbench::Ratios ratios, freshRatios;
  for (auto _ : state) {
    for (int r = 0; r < kRounds && !failed; ++r) {
      double s, p, f;
      if (r % 2 == 0) {
        s = subject();
        p = prepared();
        f = unprepared();
      } else {
        f = unprepared();
        p = prepared();
        s = subject();
      }
      if (failed || s <= 0) break;
      ratios.add(p / s);
      freshRatios.add(f / s);
    }
  }
  if (failed) {
    state.SkipWithError(
        "a round failed: the item was not carried out, a mark was missing, or an exchange failed");
    return;
  }
  ratios.report(state);
  freshRatios.report(state, "fresh_");
  state.counters["component_MiB"] = double(host.size()) / kMiB;
  state.counters["total_ms"] = Median(total);
  state.counters["bare_ms"] = Median(bare);
  state.counters["fresh_bare_ms"] = Median(fresh);
  state.counters["download_ms"] = Median(download);
  state.counters["check_ms"] = Median(check);
  state.counters["unpack_ms"] = Median(unpack);
  state.counters["install_ms"] = Median(install);
  std::vector<double> downloadShare, checkShare;
  for (size_t i = 0; i < total.size(); ++i) {
    checkShare.push_back(check[i] / total[i]);
    downloadShare.push_back(bare[i] / download[i]);
  }
  // The check's part of the component's time; the download's own share of the limit.
  state.counters["check_share"] = Median(checkShare);
  state.counters["download_ratio"] = Median(downloadShare);
  state.counters["peak_rss_MiB"] = Median(peak);
}

BENCHMARK(BM_QueuedUpdateToBare)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
