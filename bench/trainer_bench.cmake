korvane_benchmark(trainer_bench SOURCES trainer_bench.cpp generated_book.cpp LIBS korvane_shell Qt6::Test)
# The stone pictures sit beside the program.
add_dependencies(trainer_bench korvane_assets)
