# Runs korvane-book as a user would (cmake -DBOOK=... -DKURA=... -DWORK=... -P book_test.cmake):
# `create` makes an empty problem database that the SQL shell can read and write, a
# second `create` in the same place fails with a message, and a wrong call shows usage.
# `import` stores SGF problems under a heading and says what it stored, refuses a bad
# file whole (naming the file and the byte), `export` writes them back, and the export
# imported into a new book exports to the same text; `build` makes a book from a
# manifest once and refuses to build over it. `check` lists what is wrong with the
# sequence trees (status 1) or passes a book (status 0), in Japanese or in English:
# the built book's first problem lays a white stone into black's corner without a
# liberty, and rows damaged through the SQL shell (a first move stored twice, a sequence
# from a node nothing ends in) are found.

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

# Runs korvane-book with the arguments after EXPECT (the status it must end with) and
# leaves its output in `out` and `err`.
function(book expected)
  execute_process(COMMAND "${BOOK}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL expected)
    message(FATAL_ERROR "korvane-book ${ARGN}: status ${rc} (not ${expected}), ${o}${e}")
  endif()
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
endfunction()

function(rows directory expected)
  execute_process(COMMAND "${KURA}" sql "${directory}" -c "SELECT COUNT(*) FROM tejun; SELECT MNB, CMT FROM temazu"
    OUTPUT_VARIABLE o)
  if(NOT o MATCHES "${expected}")
    message(FATAL_ERROR "${directory} holds ${o}, not ${expected}")
  endif()
endfunction()

file(WRITE "${WORK}/eyes.sgf" "(;GN[直三]C[黒先]AB[ba][bb][ab]AW[aa](;B[ca]C[正解])(;B[cb]C[失敗]))\n(;GN[二]AW[pp];W[qq])\n")
file(WRITE "${WORK}/bad.sgf" "(;GN[ok]AB[aa];B[bb])\n(;GN[bad]AB[aa];B[zz])\n")

book(0 import "${WORK}/DBtavimo" --chapter 1000 "■第1章" --heading 1100 "■眼形" "${WORK}/eyes.sgf")
if(NOT out MATCHES "eyes.sgf: 2 problems \\(1101-1102\\), 3 sequences, 8 rows")
  message(FATAL_ERROR "import says: ${out}")
endif()
rows("${WORK}/DBtavimo" "\n9\n.*1000,■第1章\n1100,■眼形\n1101,直三\n1102,二")

book(1 import "${WORK}/DBtavimo" --heading 1100 "■眼形" "${WORK}/eyes.sgf" "${WORK}/bad.sgf")
if(NOT err MATCHES "korvane-book: .*bad.sgf: byte 40: problem 2 \\(\"bad\"\\): point \"zz\" is off the 19x19 board")
  message(FATAL_ERROR "a bad file: ${err}")
endif()
rows("${WORK}/DBtavimo" "\n9\n")
book(1 import "${WORK}/none" --heading 1100 "h" "${WORK}/eyes.sgf")
if(NOT err MATCHES "none: no such directory")
  message(FATAL_ERROR "a missing book: ${err}")
endif()
book(2 import "${WORK}/DBtavimo" "${WORK}/eyes.sgf")

book(0 export "${WORK}/DBtavimo" --from 1100 --to 1199 "${WORK}/out.sgf")
file(READ "${WORK}/out.sgf" first)
if(NOT out MATCHES "out.sgf: 2 problems" OR NOT first MATCHES "^\\(;FF\\[4\\]GM\\[1\\]SZ\\[19\\]CA\\[UTF-8\\]GN\\[直三\\]PL\\[B\\]")
  message(FATAL_ERROR "export: ${out}, ${first}")
endif()
book(0 create "${WORK}/copy")
book(0 import "${WORK}/copy" --heading 2300 "■写し" "${WORK}/out.sgf")
book(0 export "${WORK}/copy" "${WORK}/again.sgf")
file(READ "${WORK}/again.sgf" second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the export of the copy differs:\n${first}\n---\n${second}")
endif()
book(1 export "${WORK}/copy" --from 3000 "${WORK}/empty.sgf")

file(WRITE "${WORK}/books/book.txt" "# the book\nchapter 1000 ■第1章\nheading 1100 ■眼形\nfile ch1/eyes.sgf\n\nheading 1200 ■空\n")
file(COPY "${WORK}/eyes.sgf" DESTINATION "${WORK}/books/ch1")
book(0 build "${WORK}/built" "${WORK}/books/book.txt")
if(NOT out MATCHES "eyes.sgf: 2 problems \\(1101-1102\\)" OR NOT out MATCHES "built: 2 problems from 1 files")
  message(FATAL_ERROR "build says: ${out}")
endif()
rows("${WORK}/built" "1100,■眼形\n1101,直三\n1102,二\n1200,■空")
book(1 build "${WORK}/built" "${WORK}/books/book.txt")
if(NOT err MATCHES "already holds a book")
  message(FATAL_ERROR "a second build: ${err}")
endif()

book(1 check "${WORK}/built")
if(NOT out MATCHES "^1101 TNB 4: 配置石 PST 1 の石群にダメがありません\n2 問を調べました。指摘は 1 件です\n$")
  message(FATAL_ERROR "check of the built book says: ${out}")
endif()
book(0 check "${WORK}/built" --from 1102 --to 1102 --lang en)
if(NOT out STREQUAL "1 problems checked, 0 findings\n")
  message(FATAL_ERROR "check of a clean problem says: ${out}")
endif()
# 1102: white's set-up stone on pp (301), then its one move qq (321) from node 1 to 2.
execute_process(COMMAND "${KURA}" sql "${WORK}/built"
  -c "INSERT INTO tejun VALUES (3, 1102, 1, 2, 321, 3, 1, NULL); INSERT INTO tejun VALUES (4, 1102, 2, 1, 10, 4, 5, NULL)"
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "damaging the rows: status ${rc}, ${o}${e}")
endif()
book(1 check "${WORK}/built" --from 1102 --lang en)
string(CONCAT expected "1102 TNB 3: the move on PST 321 from node 1 is stored twice (TNB 2 too)\n"
  "1102 TNB 4: the sequence starts from node 5, which no earlier sequence ends in\n"
  "1 problems checked, 2 findings\n")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "check of the damaged rows says: ${out}")
endif()
book(1 check "${WORK}/built" --from 1102)
if(NOT out MATCHES "1102 TNB 3: ノード 1 からの手 PST 321 は TNB 2 にもあります\n1102 TNB 4: 始点のノード 5")
  message(FATAL_ERROR "check of the damaged rows in Japanese says: ${out}")
endif()
book(1 check "${WORK}/built" --from 3000)
if(NOT err MATCHES "holds no problems from 3000")
  message(FATAL_ERROR "check of an empty range: ${err}")
endif()
# stats: the attempts of solve mode per middle heading, none before the table exists.
book(0 stats "${WORK}/built")
if(NOT out STREQUAL "項番\t問題数\t挑戦\t一発正解\t正解率\t中項目\n1100\t2\t0\t0\t0%\t■眼形\n1200\t0\t0\t0\t0%\t■空\n")
  message(FATAL_ERROR "stats without attempts says: ${out}")
endif()
execute_process(COMMAND "${KURA}" sql "${WORK}/built"
  -c "CREATE TABLE kaito (MNB INTEGER, WHN LARGEINT, SLV BOOLEAN, HNT INTEGER, MSC LARGEINT, WRG INTEGER); INSERT INTO kaito VALUES (1101, 1, FALSE, 0, 10, 5); INSERT INTO kaito VALUES (1101, 2, TRUE, 1, 10, 0); INSERT INTO kaito VALUES (1102, 3, TRUE, 0, 10, 0)"
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "recording attempts: status ${rc}, ${o}${e}")
endif()
book(0 stats "${WORK}/built")
if(NOT out MATCHES "\n1100\t2\t2\t1\t67%\t■眼形\n")
  message(FATAL_ERROR "stats with attempts says: ${out}")
endif()
book(1 stats "${WORK}/none")
book(2 stats)
book(2 check "${WORK}/built" --lang fr)
book(2 check "${WORK}/built" --to)
file(REMOVE_RECURSE "${WORK}")
