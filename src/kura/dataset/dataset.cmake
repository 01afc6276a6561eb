# The dataset layer: the generic dataset framework (component base, fields, parameters,
# data sources and links, the dataset with its buffer ring) and, over it, the Kura
# components. No Qt.
target_sources(kura_dataset PRIVATE
  dataset/dataset_messages.cpp
  dataset/component.cpp
  dataset/variant.cpp
  dataset/field_def.cpp
  dataset/field_type_map.cpp
  dataset/field.cpp
  dataset/param.cpp
  dataset/data_link.cpp
  dataset/dataset.cpp
  dataset/kura_session.cpp
  dataset/kura_database.cpp
  dataset/kura_dataset.cpp
  dataset/kura_table.cpp
  dataset/kura_query.cpp
  dataset/kura_blob_stream.cpp)

korvane_gtest(kura_dataset_framework_test
  SOURCES
    dataset/dataset_test.cpp
    dataset/field_test.cpp
  LIBS kura_dataset kura_dataset_testing)

korvane_gtest(kura_dataset_components_test
  SOURCES
    dataset/kura_session_test.cpp
    dataset/kura_table_test.cpp
    dataset/kura_query_test.cpp
  LIBS kura_dataset korvane_testing)
