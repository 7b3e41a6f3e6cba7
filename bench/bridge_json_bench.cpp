// Parsing the arguments of a store call with a 40 MB data URL (a caller of
// store_image_from_data_url may still send one): the bridge's parser against
// nlohmann::json::parse of the same text, in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/bridge_json.hpp"

namespace {

const std::string& store_call_text() {
  static const std::string text = [] {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string data_url = "data:image/png;base64,";
    data_url.reserve(40'000'022);
    while (data_url.size() < 40'000'022) data_url.push_back(alphabet[random() % 64]);
    return R"({"request":{"dataUrl":")" + data_url +
           R"(","source":"generated","directory":"/tmp/bench-images"}})";
  }();
  return text;
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = store_call_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BridgeParse(benchmark::State& state) {
  const std::string& text = store_call_text();
  for (auto _ : state) benchmark::DoNotOptimize(fw::parse_bridge_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BridgeParse)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
