korvane_benchmark(store_bench SOURCES store_bench.cpp LIBS korvane_store)
