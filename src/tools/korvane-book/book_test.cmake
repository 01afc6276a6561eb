# Runs korvane-book as a user would (cmake -DBOOK=... -DKURA=... -DWORK=... -P book_test.cmake):
# `create` makes an empty problem database that the SQL shell can read and write, a
# second `create` in the same place fails with a message, and a wrong call shows usage.

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${BOOK}" create "${WORK}/DBtavimo" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "korvane-book create: status ${rc}, ${err}")
endif()
execute_process(COMMAND "${KURA}" sql "${WORK}/DBtavimo"
  -c "INSERT INTO tejun VALUES (1, 1001, 0, 1, 10, 1, 9999, NULL); SELECT MNB, BTO FROM tejun; SELECT COUNT(*) FROM temazu"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "1001,9999")
  message(FATAL_ERROR "the new book does not take a row: status ${rc}, ${out}${err}")
endif()
execute_process(COMMAND "${BOOK}" create "${WORK}/DBtavimo" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "korvane-book: .*temazu")
  message(FATAL_ERROR "a second create: status ${rc}, ${err}")
endif()
execute_process(COMMAND "${BOOK}" make "${WORK}/x" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: korvane-book")
  message(FATAL_ERROR "a wrong call: status ${rc}, ${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
