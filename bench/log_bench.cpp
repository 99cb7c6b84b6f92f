// WriteToLog against a baseline that appends the same bytes without
// enciphering, opening and closing the file for each record as WriteToLog
// does. Both from 1 and from 8 threads; items/s is records per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "log/log.h"
#include "log/log_record.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace {

// A payload of the size of a typical frame.
constexpr int32_t kDataSize = 100;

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

void BM_WriteToLog(benchmark::State& state) {
  Host();
  const std::string data(kDataSize, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(devado::WriteToLog("DEVADO", data.data(), kDataSize));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteToLog)->Threads(1)->Threads(8)->UseRealTime();

void BM_PlainAppendBaseline(benchmark::State& state) {
  const std::string path = Host().LogFolder() + "baseline.log";
  const std::string data(kDataSize, 'x');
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
