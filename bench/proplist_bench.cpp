// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Reading and writing property text, and turning names into identifiers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

// About 1 MB of aircraft-like property text: nested lists, float arrays,
// string arrays, quoted strings, comments and units.
std::string MakeText() {
  std::string t;
  char buf[512];
  // The fixed seed makes the generator yield the same sequence in every run, so timings compare
  // like with like.
  uint32_t s = 7;
  auto rnd = [&s]() {
    s = s * 1664525u + 1013904223u;
    // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
    // dropped.
    return s >> 8;
  };
  int i = 0;
  // The size is tested before each record is added, so the text ends with a whole record and
  // passes 1,048,576 bytes by less than one record.
  while (t.size() < (1u << 20)) {
    // The order in which the rnd() arguments are evaluated is unspecified, so another compiler may
    // put the numbers in different fields. The casts to int come before the subtraction because
    // unsigned arithmetic would wrap: a remainder of 3 has to give -22.
    std::snprintf(buf, sizeof buf,
                  "(obName \"Aircraft %d\" obClass 'CAircraft // model %d\n"
                  " aircMass %u.%u aircSpan %ucm aircInertia %u.5 %u.25 %u\n"
                  " aircFoils 'naca%u 'clark%u 'flat\n"
                  " aircWing (airPos %d.5 %d %u airArea %u.75 airCurve (pt 0 0.1 pt 10 1.2 pt 20 0.8))\n"
                  " aircGear (ptGear1 (ptPos 1 2 3 ptK 250) ptGear2 (ptPos -1 2 3 ptK 250))\n"
                  " engName \"Glow %u\" engThrottle engPower %u.125e1 aircFlag)\n",
                  i, i, rnd() % 100, rnd() % 100, rnd() % 300, rnd() % 9, rnd() % 9, rnd() % 9,
                  rnd() % 20, rnd() % 20, static_cast<int>(rnd() % 50) - 25,
                  static_cast<int>(rnd() % 50) - 25, rnd() % 10, rnd() % 5, rnd() % 40,
                  rnd() % 100);
    t += buf;
    ++i;
  }
  return t;
}

const std::string& Text() {
  // Built once and shared by the parse and write benchmarks, which both fetch it before their
  // loops start.
  static const std::string text = MakeText();
  return text;
}

void BM_ParsePropText(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    CSmPropList* l = CSmPropList::Parse(text.data(), text.size());
    benchmark::DoNotOptimize(l);
    // Freeing the list belongs to the measured time, and keeps lists from piling up over the
    // iterations.
    SM_DeletePropList(l);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParsePropText)->Unit(benchmark::kMillisecond);

void BM_WritePropText(benchmark::State& state) {
  const std::string& text = Text();
  CSmPropList* l = CSmPropList::Parse(text.data(), text.size());
  size_t written = 0;
  for (auto _ : state) {
    // A new string each time makes the growth of its buffer part of the cost.
    str out;
    SM_WritePropList(l, out, true, false);
    // Throughput is counted in bytes written, which need not equal the size of the source text.
    written = static_cast<size_t>(out.length());
    benchmark::DoNotOptimize(out);
  }
  SM_DeletePropList(l);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(written));
}
BENCHMARK(BM_WritePropText)->Unit(benchmark::kMillisecond);

void BM_StrToIDExisting(benchmark::State& state) {
  // A realistic vocabulary: names with class prefixes, many sharing a first
  // letter.
  static const char* prefixes[] = {"airc", "air", "eng", "bat", "ob", "phy", "pt", "therm",
                                   "smk", "gun", "ord", "msn", "ai", "inp", "cmd", "ev",
                                   "sys", "qry", "str", "btn", "lbl"};
  std::vector<std::string> names;
  for (const char* p : prefixes)
    for (int i = 0; i < 40; ++i) names.push_back(std::string(p) + "Name" + std::to_string(i));
  // Every name is registered before timing, so the loop measures look-ups of known names and no
  // insertions. There are 21 prefixes with 40 names each, 840 in all.
  for (const std::string& n : names) SM_StrToID(n.c_str());
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SM_StrToID(names[k].c_str()));
    // Wrapping by comparison walks the names in turn, going from index 839 back to 0, without a
    // division in the timed loop.
    if (++k == names.size()) k = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_StrToIDExisting);

}  // namespace
