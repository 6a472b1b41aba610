#pragma once

#include <benchmark/benchmark.h>
#include <QCoreApplication>

// Ports and timers need an application object; the rest is Google Benchmark's own main.
#define KV3_QT_CORE_BENCHMARK_MAIN()                                      \
    int main(int argc, char** argv) {                                     \
        QCoreApplication app(argc, argv);                                 \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
