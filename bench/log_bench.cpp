// WriteToLog against a baseline that appends the same bytes without
// enciphering, opening and closing the file for each record as WriteToLog
// does; and WriteToLog with card numbers masked against WriteToLog without.
// From 1 and from 8 threads; items/s is records per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "log/card_mask.h"
#include "log/log.h"
#include "log/log_record.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace {

// A payload of the size of a typical frame, with a card number in it.
constexpr int32_t kDataSize = 100;

std::string Payload() {
  std::string data = "2a4000004711001200340001SAMPLE PAN 4111111111111111 EXP 2512 AMOUNT 12.50";
  data.resize(kDataSize, ' ');
  return data;
}

// One temporary host folder for the run, removed at its end.
class HostFolder {
 public:
  HostFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("devado-bench-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
    devado::platform::SetHostExecutableFolder(path_.string());
    if (!devado::PrepareLogFolder()) std::abort();
  }
  ~HostFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string LogFolder() const { return (path_ / "VekLogs/").string(); }

 private:
  std::filesystem::path path_;
};

const HostFolder& Host() {
  static const HostFolder host;
  return host;
}

// Records that could not be written are counted beside the throughput.
void WriteRecords(benchmark::State& state, bool masking) {
  Host();
  devado::SetCardNumberMasking(masking);
  const std::string data = Payload();
  int64_t failures = 0;
  for (auto _ : state) failures += devado::WriteToLog("DEVADO", data.data(), kDataSize);
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_WriteToLog(benchmark::State& state) { WriteRecords(state, false); }
BENCHMARK(BM_WriteToLog)->Threads(1)->Threads(8)->UseRealTime();

void BM_WriteToLogMasked(benchmark::State& state) { WriteRecords(state, true); }
BENCHMARK(BM_WriteToLogMasked)->Threads(1)->Threads(8)->UseRealTime();

// The masking alone, on the same payload.
void BM_MaskCardNumbers(benchmark::State& state) {
  const std::string data = Payload();
  std::string copy;
  for (auto _ : state) {
    copy = data;
    benchmark::DoNotOptimize(devado::MaskCardNumbers(copy.data(), copy.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MaskCardNumbers);

void BM_PlainAppendBaseline(benchmark::State& state) {
  const std::string path = Host().LogFolder() + "baseline.log";
  const std::string data = Payload();
  const auto record =
      devado::MakeLogRecord(devado::platform::LocalNow(), "DEVADO", data.data(), kDataSize);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
      state.SkipWithError("cannot open the baseline file");
      break;
    }
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppendBaseline)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
