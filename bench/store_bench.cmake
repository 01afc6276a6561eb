korvane_benchmark(store_bench SOURCES store_bench.cpp generated_book.cpp LIBS korvane_store)
