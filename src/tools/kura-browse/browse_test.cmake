# Runs kura-browse as a user would (cmake -DKURA=... -DBROWSE=... -DWORK=... -P browse_test.cmake):
# a table with Japanese text made through `kura sql`, drawn into a PNG; wrong arguments
# and a missing table end with a message and a non-zero status.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/make.sql"
  "CREATE TABLE mondai (BFR INTEGER, CMT CHAR(60), EXP MEMO, PRIMARY KEY (BFR));\n"
  "INSERT INTO mondai VALUES (1, '基本死活 第一問', '黒から打って白を取る問題です。');\n"
  "INSERT INTO mondai VALUES (2, '隅の曲がり四目', '曲がり四目は死にです。');\n")
execute_process(COMMAND "${KURA}" sql "${WORK}" -f "${WORK}/make.sql" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kura sql failed: ${rc}")
endif()

execute_process(COMMAND "${BROWSE}" "${WORK}" mondai --screenshot "${WORK}/shot.png"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
file(SIZE "${WORK}/shot.png" size)
if(NOT rc EQUAL 0 OR size LESS 2000)
  message(FATAL_ERROR "kura-browse --screenshot: status ${rc}, ${size} bytes, ${err}")
endif()

execute_process(COMMAND "${BROWSE}" "${WORK}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: kura-browse")
  message(FATAL_ERROR "kura-browse without a table: status ${rc}, ${err}")
endif()

execute_process(COMMAND "${BROWSE}" "${WORK}" nosuch RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "kura-browse: .*nosuch")
  message(FATAL_ERROR "kura-browse on a missing table: status ${rc}, ${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
