korvane_benchmark(trainer_bench SOURCES trainer_bench.cpp generated_book.cpp LIBS korvane_shell korvane_sgf Qt6::Test)
target_compile_definitions(trainer_bench PRIVATE KORVANE_BOOKS_DIR="${PROJECT_SOURCE_DIR}/books")
# The stone pictures sit beside the program.
add_dependencies(trainer_bench korvane_assets)
