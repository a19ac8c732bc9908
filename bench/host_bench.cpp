// The cost of one query line through the embedded host on a tiny document, piece by
// piece (preference writes, script run, change call, selection rebuild) and whole,
// and Item/Index on a long story's characters.
//
//   build/bench/bench/bench-host
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engine/executors.h"
#include "host/automation.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/ids.h"

namespace {

using host::Object;
using host::Variant;

// A state folder of its own with one document open in it, and a host on it that
// writes nothing back.
class Session {
 public:
  explicit Session(const std::string& bytes) {
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() / ("swapwright-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_ / "state");
    std::ofstream(folder_ / "doc.txt", std::ios::binary) << bytes;
    host::embedded::HostConfig c;
    c.stateFolder = folder_ / "state";
    std::ostringstream out, err;
    if (host::embedded::runCli({"open", (folder_ / "doc.txt").string()}, out, err, c) != 0)
      throw std::runtime_error("cannot open the document: " + err.str());
    c.persistent = false;
    app = host::embedded::activate(c);
    document = app.getObject(host::id::pacd);
    story = document.getObject(host::id::flos).callObject("Item", {Variant::i32(1)});
  }
  ~Session() {
    story = document = app = Object();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Object app, document, story;

 private:
  std::filesystem::path folder_;
};

const std::string kTiny = "The colour is 5%.\nSecond  colour line\n";
// A line that matches and changes the text to itself, so every run does the same work.
const std::u16string kFind = u"{findWhat:\"(colou?r)\"}", kChange = u"{changeTo:\"$1\"}",
                     kOptions = u"{}";

void BM_PreferenceWrites(benchmark::State& state) {
  Session s(kTiny);
  for (auto _ : state) {
    s.app.put("FindGrepPreferences", Variant::i32(host::enumv::nada));
    s.app.put("ChangeGrepPreferences", Variant::i32(host::enumv::nada));
  }
}
BENCHMARK(BM_PreferenceWrites)->Unit(benchmark::kMicrosecond);

void BM_ScriptRun(benchmark::State& state) {
  Session s(kTiny);
  const std::u16string text =
      engine::queryScript(engine::queryFamily(engine::QueryKind::Grep), kFind, kChange, kOptions);
  for (auto _ : state) {
    Variant script(text);
    s.app.call("DoScript", {Variant::ref(script), Variant::i32(host::enumv::JSLg)});
  }
}
BENCHMARK(BM_ScriptRun)->Unit(benchmark::kMicrosecond);

void BM_ChangeCall(benchmark::State& state) {
  Session s(kTiny);
  Variant script(
      engine::queryScript(engine::queryFamily(engine::QueryKind::Grep), kFind, kChange, kOptions));
  s.app.call("DoScript", {Variant::ref(script), Variant::i32(host::enumv::JSLg)});
  for (auto _ : state) benchmark::DoNotOptimize(s.document.call("ChangeGrep"));
}
BENCHMARK(BM_ChangeCall)->Unit(benchmark::kMicrosecond);

// What list processing does after each line when the target is the selection.
void BM_SelectionRebuild(benchmark::State& state) {
  Session s(kTiny);
  for (auto _ : state) {
    Object chars = s.story.getObject("Characters");
    Object start = chars.callObject("Item", {Variant::i32(5)});
    Object end = chars.callObject("Item", {Variant::i32(-8)});
    Object range = s.story.getObject("Texts")
                       .callObject("ItemByRange", {Variant::object(start), Variant::object(end)})
                       .callObject("Item", {Variant::i32(1)});
    s.app.call("Select", {Variant::object(range)});
  }
}
BENCHMARK(BM_SelectionRebuild)->Unit(benchmark::kMicrosecond);

// The executor's four host calls: two preference writes, DoScript, ChangeGrep.
void BM_QueryLine(benchmark::State& state) {
  Session s(kTiny);
  for (auto _ : state) engine::myFindGrep(s.app, s.document, kFind, kChange, kOptions);
  state.counters["lines/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueryLine)->Unit(benchmark::kMicrosecond);

// Item and Index at scattered places of a long story: the cost must not grow with it.
void BM_CharacterItemIndex(benchmark::State& state) {
  std::string text;
  std::mt19937 rng(6);
  const std::size_t bytes = std::size_t(state.range(0));
  while (text.size() < bytes) {
    text += "Words of a paragraph, ";
    if (state.range(1) && rng() % 64 == 0) text += "\xF0\x9D\x84\x9E ";  // outside the BMP
    if (rng() % 16 == 0) text += "end.\n";
  }
  Session s(text);
  Object chars = s.story.getObject("Characters");
  const std::int32_t count = chars.getInt("Count");
  std::int32_t n = 1;
  for (auto _ : state) {
    n = std::int32_t((std::uint32_t(n) * 2654435761u) % std::uint32_t(count)) + 1;
    Variant index = chars.callObject("Item", {Variant::i32(n)}).get("Index");
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_CharacterItemIndex)
    ->ArgNames({"bytes", "pairs"})
    ->Args({1 << 10, 0})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
