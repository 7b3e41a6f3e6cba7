// Storing and reading a 30 MB image (a 40 MB data URL) against baselines made
// of the same primitives in the same run: Base64 decoding, SHA-256 and one
// file write for storing; reading the file and Base64 encoding for reading.
// Prints each worker's ratio to its baseline (targets: at most 1.3). The
// worker flushes the image to the disk before its name appears, so storing is
// also compared with a baseline whose one write is flushed the same way.
// Saving one finished task record (put_task: a connection, the schema, one
// upsert, the close) is measured for each way data.sqlite can make a commit
// survive a power cut, side by side with the rollback journal at synchronous
// FULL (whose commit a power cut can still undo), and with the store's own
// put_task. The machine's load is printed before and after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/open_database.hpp"
#include "database/task_rows.hpp"
#include "framework/testing.hpp"
#include "images/base64.hpp"
#include "images/image_commands.hpp"

namespace {

constexpr std::size_t kImageBytes = 30 * 1000 * 1000;

struct Fixture {
  std::filesystem::path root;
  std::filesystem::path folder;
  fw::ShellHandle app;
  std::vector<std::uint8_t> image;
  std::string payload;   // Base64 of the image
  std::string data_url;  // "data:image/png;base64," + payload
  std::string stored_path;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* f = new Fixture;
    // On the disk the program would use (not a memory file system), so that
    // writing costs what it costs there.
    const char* base = std::getenv("VARDELLE_BENCH_DIR");
    std::string pattern =
        (std::filesystem::path(base ? base : std::filesystem::current_path().string()) / "image-bench-XXXXXX")
            .string();
    if (!mkdtemp(pattern.data())) std::abort();
    f->root = pattern;
    setenv("HOME", (f->root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (f->root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (f->root / "config").c_str(), 1);
    f->folder = f->root / "images";
    std::filesystem::create_directories(f->folder);
    f->app = fw::testing::make_handle();

    f->image.resize(kImageBytes);
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= f->image.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(&f->image[i], &v, 8);
    }
    f->payload = vardelle::base64_encode(f->image);
    f->data_url = "data:image/png;base64," + f->payload;
    return f;
  }();
  return *f;
}

// Decode, hash and write the file once; `durable` also flushes the bytes to
// the disk before closing, as the worker does before renaming its temporary
// file over the final name.
void store_baseline(benchmark::State& state, bool durable) {
  auto& f = fixture();
  const std::string path = (f.folder / "baseline.png").string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    std::unique_ptr<std::uint8_t[]> bytes(
        new std::uint8_t[vardelle::base64_decoded_capacity(f.payload.size())]);
    const std::size_t size = vardelle::base64_decode_to(f.payload, bytes.get()).value();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.get(), size, digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.get(), size) != static_cast<ssize_t>(size))
      state.SkipWithError("write failed");
    if (durable) ::fdatasync(fd);
    ::close(fd);
  }
}
void BM_StoreBaseline(benchmark::State& state) { store_baseline(state, false); }
void BM_StoreBaselineDurable(benchmark::State& state) { store_baseline(state, true); }

void BM_StoreImage(benchmark::State& state) {
  auto& f = fixture();
  vardelle::StoreImageRequest request;
  request.data_url = f.data_url;
  request.source = "generated";
  request.directory = f.folder.string();
  std::int64_t created_at = 1;
  for (auto _ : state) {
    // A new name each time, as every real store gets (the name holds the time).
    request.created_at = created_at++;
    auto record = vardelle::store_image_from_data_url(f.app, request);
    if (!record) {
      state.SkipWithError(vardelle::display_image_error(record.error()).c_str());
      break;
    }
    state.PauseTiming();
    if (!f.stored_path.empty()) std::filesystem::remove(f.stored_path);
    f.stored_path = record->file_path;
    state.ResumeTiming();
  }
}

void BM_ReadBaseline(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.folder / "baseline.png").string();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[kImageBytes]);
    std::size_t size = 0;
    for (ssize_t n; (n = ::read(fd, bytes.get() + size, kImageBytes - size)) > 0;)
      size += static_cast<std::size_t>(n);
    ::close(fd);
    std::string text = vardelle::base64_encode({bytes.get(), size});
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_ReadImage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto url = vardelle::read_image_data_url(f.stored_path);
    if (!url || url->size() != f.data_url.size()) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(url->data());
  }
}

// A finished task as the page saves it, about 1 kB of JSON.
nlohmann::json finished_task(std::int64_t n) {
  return {{"id", "task-" + std::to_string(n % 64)},
          {"prompt", std::string(600, 'p')},
          {"params", {{"size", "1024x1024"}, {"quality", "high"}, {"n", 1}}},
          {"outputImages", {std::string(64, 'a')}},
          {"inputImageIds", nlohmann::json::array()},
          {"status", "done"},
          {"error", nullptr},
          {"createdAt", 1'700'000'000'000 + n},
          {"finishedAt", 1'700'000'060'000 + n},
          {"elapsed", 60'000}};
}

// One way of committing: the journal mode (kept in the file, so set once on
// a database of its own) and the synchronous setting (set on each connection,
// as the store does).
struct CommitSetting {
  const char* name;
  const char* journal_mode;
  const char* synchronous;
  bool durable;
};

constexpr CommitSetting kCommitSettings[] = {
    {"rollback journal, synchronous FULL (before)", "DELETE", "FULL", false},
    {"rollback journal, synchronous EXTRA", "DELETE", "EXTRA", true},
    {"WAL, synchronous FULL", "WAL", "FULL", true},
    {"WAL, synchronous NORMAL", "WAL", "NORMAL", false},
};

// put_task's own steps (a connection with the schema, the setting, one upsert,
// the close) on the setting's database.
bool put_task_with(const std::filesystem::path& folder, const CommitSetting& setting, std::int64_t n) {
  const auto task = finished_task(n);
  auto db = vardelle::open_database_in(folder);
  if (!db) return false;
  auto columns = vardelle::task_columns(task);
  auto text = vardelle::stored_json_text(task);
  return db->execute_batch(std::string("PRAGMA synchronous = ") + setting.synchronous + ";") &&
         db->execute(
             vardelle::kTaskUpsert,
             {std::string_view(columns->id), std::string_view(*text), columns->created_at,
              columns->finished_at ? vardelle::SqlValue(*columns->finished_at) : vardelle::SqlValue(nullptr),
              std::string_view(columns->status)});
}

// The settings take turns, one put each, in a rotating order, so that the
// disk's drift on a shared machine falls on all of them alike; each one's
// median put is printed beside the others, with the store's own put_task.
void BM_PutTaskSideBySide(benchmark::State& state) {
  auto& f = fixture();
  constexpr std::size_t count = std::size(kCommitSettings);
  std::vector<std::filesystem::path> folders;
  for (const auto& setting : kCommitSettings) {
    folders.push_back(f.root / "put-task" / setting.name);
    auto db = vardelle::open_database_in(folders.back());
    if (!db || !db->execute_batch(std::string("PRAGMA journal_mode = ") + setting.journal_mode + ";")) {
      state.SkipWithError("cannot set up the database");
      return;
    }
  }
  std::vector<std::vector<double>> times(count + 1);
  std::int64_t n = 0;
  for (auto _ : state) {
    for (std::size_t turn = 0; turn <= count; ++turn) {
      const std::size_t which = (turn + static_cast<std::size_t>(n)) % (count + 1);
      const auto start = std::chrono::steady_clock::now();
      const bool ok = which < count ? put_task_with(folders[which], kCommitSettings[which], n)
                                    : vardelle::put_task(f.app, finished_task(n)).has_value();
      times[which].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!ok) {
        state.SkipWithError("put failed");
        return;
      }
    }
    ++n;
  }
  const auto median = [](std::vector<double> list) {
    std::sort(list.begin(), list.end());
    return list.empty() ? 0.0 : list[list.size() / 2];
  };
  const double before = median(times[0]);
  std::printf("\nput_task, median of %lld puts each, taking turns:\n", static_cast<long long>(n));
  for (std::size_t i = 0; i <= count; ++i) {
    const double ms = median(times[i]);
    const char* name = i < count ? kCommitSettings[i].name : "the store's put_task";
    const char* note = i < count
                           ? (kCommitSettings[i].durable ? "survives a power cut" : "a power cut can undo it")
                           : "as built";
    std::printf("  %-45s %7.3f ms  %5.2fx  (%s)\n", name, ms, before > 0 ? ms / before : 0.0, note);
  }
}

BENCHMARK(BM_PutTaskSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

BENCHMARK(BM_StoreBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_StoreBaselineDurable)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_StoreImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ReadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ReadImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps the median real time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
};

}  // namespace

void print_load(const char* when) {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  char line[128] = "unknown\n";
  if (file) {
    if (!std::fgets(line, sizeof line, file)) std::strcpy(line, "unknown\n");
    std::fclose(file);
  }
  std::printf("load %s: %s", when, line);
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  print_load("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_load("after");
  const auto ratio = [&](const char* name, const char* worker, const char* baseline) {
    const auto w = reporter.median_ms.find(worker);
    const auto b = reporter.median_ms.find(baseline);
    if (w == reporter.median_ms.end() || b == reporter.median_ms.end() || b->second <= 0) return;
    std::printf("%s: %.1f ms / %.1f ms = %.2fx (target <= 1.30x)\n", name, w->second, b->second,
                w->second / b->second);
  };
  std::printf("\n");
  ratio("store_image_from_data_url vs decode+sha256+write", "BM_StoreImage", "BM_StoreBaseline");
  ratio("store_image_from_data_url vs decode+sha256+write+fdatasync", "BM_StoreImage",
        "BM_StoreBaselineDurable");
  ratio("read_image_data_url vs read+encode", "BM_ReadImage", "BM_ReadBaseline");

  std::error_code ec;
  std::filesystem::remove_all(fixture().root, ec);
  benchmark::Shutdown();
  return 0;
}
