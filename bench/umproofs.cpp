// The content proofs of a staged bundle as the stage runs them: the tool kit by its signed
// aggregate list and 300 components by the carried checksum list, beside bare sha512sum
// over the same files; and the signature-file check of each component beside the same
// sha512sum. The bundle is made here, in a temporary directory removed afterwards, with
// trusted data of the bench's own (a key it makes, the list it writes) registered as the
// product's resource store: a build that carries trusted data of its own is refused.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "carriedfiles.h"
#include "compsig.h"
#include "constants/packagetoolconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "interleaved.h"
#include "securityutilitylinux.h"

namespace {

constexpr int kComponents = 300;
// The tool kit's share of the bundle, spread over its files.
constexpr qint64 kKitFileBytes = 1 << 20;
const QString kAggregateList = QStringLiteral("orrery_aggr_linux64.hash");
const QString kAggregateSignature = QStringLiteral("orrery_aggr_linux64.compsig");

// QUILL_UMPROOFS_MIB sets the bundle's size (2 GiB unless set; 256 for a quick run).
qint64 BundleBytes() {
  const char* mib = std::getenv("QUILL_UMPROOFS_MIB");
  const qint64 value = mib ? std::strtoll(mib, nullptr, 10) : 2048;
  return (value > 0 ? value : 2048) << 20;
}

// Data that no file system stores as holes and no compressor shrinks.
void WriteNoise(const QString& path, qint64 bytes, uint64_t seed) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  QByteArray block(1 << 20, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (qint64 left = bytes; left > 0;) {
    auto* words = reinterpret_cast<uint64_t*>(block.data());
    for (int i = 0; i < block.size() / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      words[i] = x;
    }
    const qint64 n = std::min<qint64>(left, block.size());
    if (file.write(block.constData(), n) != n) std::abort();
    left -= n;
  }
}

QByteArray Run(const QString& directory, const QString& program, const QStringList& arguments) {
  QProcess p;
  p.setWorkingDirectory(directory);
  p.start(program, arguments);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", program.toLocal8Bit().constData(),
                 p.readAllStandardError().constData());
    std::abort();
  }
  return p.readAllStandardOutput();
}

struct Bundle {
  QTemporaryDir root;
  ~Bundle() {
    if (refused.empty()) CGlobal::releaseGlobalLogger();
  }
  QString staging;
  QStringList kitFiles;        // relative to the staging directory
  QStringList componentFiles;  // likewise
  QString key;                 // the public half of the bench's signing key
  std::string refused;         // why the bench cannot run in this build

  Bundle() {
    if (CCarriedFiles::exists(CARRIED_NEW_TOOL_KEY) ||
        CCarriedFiles::exists(CARRIED_UNSIGNED_COMPONENTS_LIST)) {
      refused =
          "this build carries trusted data of its own (a test build); build the bench with "
          "-DQUILL_BUILD_TESTS=OFF";
      return;
    }
    // the host's own libcrypto, found before the host root moves
    if (CGlobal::loadOpenSSL() != 0) {
      refused = "no OpenSSL library found on this host";
      return;
    }
    setenv("QUILL_HOST_ROOT", root.path().toLocal8Bit().constData(), 1);
    QDir().mkpath(root.path() + "/opt/quill/tmp");
    CGlobal::tempDirectory().setPath(root.path() + "/opt/quill/tmp");
    // the product's log lines are part of its work; a failed proof leaves them behind
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    staging = root.path() + "/staging";
    const QDir dir(staging);
    QDir().mkpath(staging + "/x64");

    // the tool kit: its proven files, the build-information file that names its naming,
    // and the aggregate list over them, signed
    kitFiles = umtool::provenToolFiles(true);
    uint64_t seed = 1;
    for (const QString& f : kitFiles) WriteNoise(dir.filePath(f), kKitFileBytes, seed++);
    QFile build(dir.filePath(QStringLiteral("orrery810_b1.txt")));
    if (!build.open(QIODevice::WriteOnly) || build.write("build\n") < 0) std::abort();
    build.close();
    const QString trust = root.path() + "/trust";
    QDir().mkpath(trust);
    Run(trust, QStringLiteral("openssl"), {"genrsa", "-out", "bench.key", "2048"});
    Run(trust, QStringLiteral("openssl"),
        {"rsa", "-in", "bench.key", "-pubout", "-out", CARRIED_NEW_TOOL_KEY});
    key = trust + "/" + CARRIED_NEW_TOOL_KEY;
    QFile list(dir.filePath(kAggregateList));
    if (!list.open(QIODevice::WriteOnly)) std::abort();
    list.write(Run(staging, QStringLiteral("sha512sum"), kitFiles));
    list.close();
    quilltest::WriteCompsig(dir.filePath(kAggregateList).toStdString(),
                            dir.filePath(kAggregateSignature).toStdString(),
                            (trust + "/bench.key").toStdString());

    // the components, every tenth one beyond 32 MiB when the bundle is large enough, each
    // with a signature file; the carried list names them all
    const qint64 kitBytes = kKitFileBytes * kitFiles.size();
    const qint64 weights = kComponents + 9 * (kComponents / 10);
    const qint64 unit = std::max<qint64>((BundleBytes() - kitBytes) / weights, 4096);
    for (int i = 0; i < kComponents; ++i) {
      const QString name = QStringLiteral("CP%1.scexe").arg(i, 6, 10, QLatin1Char('0'));
      WriteNoise(dir.filePath(name), i % 10 == 0 ? 10 * unit : unit, seed++);
      quilltest::WriteCompsig(dir.filePath(name).toStdString(), dir.filePath(name + ".compsig").toStdString(),
                              (trust + "/bench.key").toStdString());
      componentFiles.append(name);
    }
    QFile components(trust + "/" + CARRIED_UNSIGNED_COMPONENTS_LIST);
    if (!components.open(QIODevice::WriteOnly)) std::abort();
    components.write(Run(staging, QStringLiteral("sha512sum"), componentFiles));
    components.close();

    // the bench's trusted data as the resource store, for this process only
    QFile qrc(trust + "/bench.qrc");
    if (!qrc.open(QIODevice::WriteOnly)) std::abort();
    qrc.write(
        QStringLiteral("<RCC><qresource prefix=\"/\"><file>%1</file><file>%2</file></qresource></RCC>\n")
            .arg(CARRIED_NEW_TOOL_KEY, CARRIED_UNSIGNED_COMPONENTS_LIST)
            .toUtf8());
    qrc.close();
    Run(trust, QStringLiteral(QUILL_BENCH_RCC), {"-binary", "bench.qrc", "-o", "bench.rcc"});
    if (!QResource::registerResource(trust + "/bench.rcc")) std::abort();
  }
};

Bundle& Shared() {
  static Bundle bundle;
  return bundle;
}

double Sha512sum(const QString& staging, const QStringList& files) {
  return quillbench::Timed(
      [&] { benchmark::DoNotOptimize(Run(staging, QStringLiteral("sha512sum"), files)); });
}

[[noreturn]] void Failed(Bundle& b) {
  b.root.setAutoRemove(false);
  std::fprintf(stderr, "a proof failed; the bundle and the product's log are kept in %s\n",
               b.root.path().toLocal8Bit().constData());
  std::abort();
}

// Rounds of the subject beside bare sha512sum of the given files of the bundle.
template <class Subject>
void BesideSha512sum(benchmark::State& state, const QStringList& files, Subject&& subject) {
  Bundle& b = Shared();
  if (!b.refused.empty()) {
    state.SkipWithError(b.refused.c_str());
    return;
  }
  const int rounds = 4;
  for (auto _ : state) {
    quillbench::Sides seconds;
    const quillbench::Ratios ratios = quillbench::Interleave(
        rounds, [&](int) { return quillbench::Timed([&] { subject(b); }); },
        [&](int) { return Sha512sum(b.staging, files); }, &seconds, 1.0, quillbench::Reading::kTime);
    ratios.report(state);
    state.counters["subject_s"] = seconds.subject / rounds;
    state.counters["sha512sum_s"] = seconds.baseline / rounds;
    state.counters["bundle_MiB"] = double(BundleBytes() >> 20);
  }
}

// The stage's proofs of the whole bundle, as time over bare sha512sum of the same files.
void BM_ProveBundleToSha512sum(benchmark::State& state) {
  BesideSha512sum(state, Shared().kitFiles + Shared().componentFiles, [](Bundle& b) {
    CSecurityUtilityLinux utility;
    if (utility.verifyOrreryFiles(b.staging) != 0 || utility.verifyComponents(b.staging) != 0) Failed(b);
  });
}
BENCHMARK(BM_ProveBundleToSha512sum)->Iterations(1)->Unit(benchmark::kSecond);

// The signature file of each component checked over its file, beside sha512sum of the
// same components.
void BM_CompsigCheckToSha512sum(benchmark::State& state) {
  BesideSha512sum(state, Shared().componentFiles, [](Bundle& b) {
    const QDir dir(b.staging);
    for (const QString& f : b.componentFiles)
      if (!CGlobal::verifyHasSignature(dir.filePath(f), dir.filePath(f + ".compsig"), b.key, true))
        std::abort();
  });
}
BENCHMARK(BM_CompsigCheckToSha512sum)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
