/*
 * Times luminance() on one fixed colour string; DoNotOptimize keeps the unused result computed.
 */
#include "model/Color.h"

#include <benchmark/benchmark.h>

static void BM_Luminance(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(corkle::luminance(u"F5C84C"));
}
BENCHMARK(BM_Luminance);

BENCHMARK_MAIN();
