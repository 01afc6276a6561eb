korvane_benchmark(check_bench SOURCES check_bench.cpp generated_book.cpp LIBS korvane_sgf)
