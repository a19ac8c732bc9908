// Throughput of one change pass of the engines on a large story, with few and with
// many matches, and the cost of character/unit conversion on a long story.
//
//   build/bench/bench/bench-findchange --benchmark_filter=Change
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "host/embedded/findchange/findchange.h"

namespace {

using host::embedded::StoryText;

// About `units` UTF-16 units of words and paragraphs; every 64 KiB holds one "zebra",
// so a query for it has few matches, while "the" is among the commonest words.
std::u16string story(std::size_t units, bool withPairs = false) {
  static const char16_t* const kWords[] = {
      u"the",   u"of",     u"and",    u"to",    u"a",     u"in",        u"is",
      u"it",    u"that",   u"was",    u"for",   u"on",    u"with",      u"they",
      u"water", u"little", u"people", u"about", u"Their", u"caf\u00e9", u"\u6771\u4eac"};
  std::mt19937 rng(6);
  std::u16string s;
  s.reserve(units + 64);
  std::size_t nextRare = 1 << 16, inParagraph = 0;
  while (s.size() < units) {
    if (s.size() >= nextRare) {
      s += u"zebra ";
      nextRare += 1 << 16;
    }
    s += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    if (withPairs && rng() % 1000 == 0) s += u"\U0001D11E";
    if (++inParagraph > 60 + rng() % 60) {
      s += u".\r";
      inParagraph = 0;
    } else {
      s += u' ';
    }
  }
  return s;
}

constexpr std::size_t kLarge = 10'000'000;

// One pass over the whole story; the story is put back outside the timed part.
void runPass(benchmark::State& state, host::embedded::CompiledQuery& query) {
  const std::u16string original = story(kLarge);
  StoryText text(original);
  std::size_t changed = 0;
  for (auto _ : state) {
    auto r = query.apply(text, 0, text.units().size());
    changed = r.edits.size();
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    text.assign(original);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * original.size() * sizeof(char16_t)));
  state.counters["matches"] = double(changed);
}

void BM_GrepChangeFew(benchmark::State& state) {
  auto q = host::embedded::compileGrep({u"\\bzebra\\b", u"okapi"});
  runPass(state, *q);
}
void BM_GrepChangeMany(benchmark::State& state) {
  auto q = host::embedded::compileGrep({u"\\bthe\\b", u"THE"});
  runPass(state, *q);
}
void BM_GrepChangeManyBackReference(benchmark::State& state) {
  auto q = host::embedded::compileGrep({u"(\\w+) (of|and) (\\w+)", u"$3 $2 $1"});
  runPass(state, *q);
}
void BM_TextChangeFew(benchmark::State& state) {
  auto q = host::embedded::compileText({u"zebra", u"okapi", true, true});
  runPass(state, *q);
}
void BM_TextChangeMany(benchmark::State& state) {
  auto q = host::embedded::compileText({u"the", u"THE", true, true});
  runPass(state, *q);
}
void BM_TextChangeManyCaseless(benchmark::State& state) {
  auto q = host::embedded::compileText({u"the", u"THE", false, true});
  runPass(state, *q);
}
BENCHMARK(BM_GrepChangeFew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepChangeMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepChangeManyBackReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextChangeFew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextChangeMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextChangeManyCaseless)->Unit(benchmark::kMillisecond);

// Character number <-> unit offset at scattered places of a long story: constant time
// with or without characters outside the Basic Multilingual Plane.
void BM_StoryCharacterIndex(benchmark::State& state) {
  StoryText text(story(kLarge, state.range(0) != 0));
  const std::size_t n = text.characterCount();
  std::uint64_t c = 1;
  for (auto _ : state) {
    c = (c * 6364136223846793005u + 1442695040888963407u);
    std::size_t u = text.unitOffset(std::size_t(c >> 33) % n);
    benchmark::DoNotOptimize(text.characterAt(u));
  }
}
BENCHMARK(BM_StoryCharacterIndex)->ArgName("pairs")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
