#pragma once

// The problem store's data module: the four queries on the problem database, their data
// sources, and the operations that build the queries' texts and walk the sequence tree
// of the current theme diagram. Created at start-up before the main window and
// destroyed after it; the queries stay closed until the first listing opens them.
//
// KuraQuery1  the theme list (temazu): DataSource1, shown by the theme grid and the
//             commentary memo
// KuraQuery2  the sequence rows of the current theme diagram (tejun), in the table's
//             natural order: DataSource2, shown by the move grid and the comment edit
// KuraQuery3  the node numbers of a theme diagram (FirstFreeBFR)
// KuraQuery4  not used
// All are live (editable) results on the database "DBtavimo" (the directory of that
// name under the working directory, unless DatabaseDirectory says otherwise).
//
// Fields of tejun by position: TNB 0, MNB 1, TES 2, COL 3, PST 4, BFR 5, BTO 6; see
// problem_schema.h for the tree the rows form.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "kura/dataset/data_link.h"
#include "kura/dataset/kura_query.h"

namespace korvane {

// A continuation found by CollectContinuations; TNB 0 ends the list.
struct TCandidate {
  int32_t TNB = 0;
  int32_t TES = 0;
  int32_t COL = 0;
  int32_t PST = 0;
};
inline constexpr int kMaxCandidates = 10;

// The conditions of the theme list.
enum class TThemeListKind {
  TableOfContents,  // rows whose title starts with "■" or the private-use mark (F040)
  UnderHeading,     // the theme diagrams of the middle heading CurMNB
  All,              // every theme diagram (MNB > 0)
};

class TDataModule1 {
public:
  // Field positions in tejun.
  enum TMoveField { fTNB = 0, fMNB = 1, fTES = 2, fCOL = 3, fPST = 4, fBFR = 5, fBTO = 6 };

  // The queries on `directory` (the problem database's own name by default).
  explicit TDataModule1(const std::string& directory = "DBtavimo");
  // Closes the four queries in order.
  ~TDataModule1();
  TDataModule1(const TDataModule1&) = delete;
  TDataModule1& operator=(const TDataModule1&) = delete;

  kura::TKuraQuery KuraQuery1;
  kura::TKuraQuery KuraQuery2;
  kura::TKuraQuery KuraQuery3;
  kura::TKuraQuery KuraQuery4;
  kura::TDataSource DataSource1;
  kura::TDataSource DataSource2;
  kura::TDataSource DataSource3;
  kura::TDataSource DataSource4;

  // State the training and editing share with the store.
  int32_t CurMNB = 0;    // the theme diagram (or heading) selected
  int32_t EditMNB = 0;   // the theme diagram being edited in the list
  int32_t Side = 2;      // the side to play at the root: 1 black, 2 white
  std::array<TCandidate, kMaxCandidates> Candidates{};
  // Before a row of the theme list is posted (after EditMNB is set to the number being
  // posted): the set-up check.
  std::function<void()> OnCheckSetup;
  // A message for the message panel (a node with more continuations than the list holds).
  std::function<void(const std::string& message)> OnMessage;

  // ---- Building the queries ------------------------------------------------------------
  void OpenThemeList(TThemeListKind kind);
  void OpenSequences(int32_t mnb);
  // The smallest positive node number not yet used as BFR in theme diagram mnb.
  int32_t FirstFreeBFR(int32_t mnb);

  // ---- The sequence tree (KuraQuery2, from its current row) ------------------------------
  // Moves on to the end row of the current sequence; the rows visited, that one
  // included. Stops at the last row when the data ends first.
  int SeekSequenceEnd();
  // Moves back to the first row of the current sequence (or the first row).
  void SeekSequenceStart();
  // Moves to the row played just before the current one in the tree.
  void StepBackRow();
  // Gives every row TNB = its position (1, 2, ...).
  void RenumberTNB();
  // The continuations of `node` from the current row on (not before it) into
  // Candidates; their number (at most kMaxCandidates: more are reported, not listed).
  // The current row stays current.
  int CollectContinuations(int32_t node);
  // What follows the current row: 1 the next row of its sequence, 0 nothing (also when
  // the sequence query has no rows), 2 one continuation, 3 several.
  int NextStepKind();

  // The problem database's directory.
  const std::string& Directory() const { return FDirectory; }
  // The current row's comment (CMT of tejun) as UTF-8; empty when there is none or it
  // cannot be decoded.
  std::string MoveComment() const;

  // The current row's field of tejun, as an integer (0 when there is no row).
  int32_t MoveField(TMoveField field) const;
  // True when the sequence query is open on at least one row.
  bool HasSequenceRows() const;
  // Positions the sequence query on the row of position tnb: the first row, then
  // tnb - 1 rows forward (stops on the last row when there are fewer).
  void GotoRow(int32_t tnb);
  // Locates the row whose TNB is tnb; false (the current row unchanged) when none is.
  bool LocateTNB(int32_t tnb);

  // The theme list's current row: its number (0 when the list is empty) and its title
  // as UTF-8 (a title the code page cannot decode comes back as empty text).
  int32_t ThemeNumber() const;
  std::string ThemeTitle() const;
  // Locates the theme list's row of number mnb; false when the list has none.
  bool LocateTheme(int32_t mnb);

private:
  std::string FDirectory;
  // Closes the query, gives it the lines, then the caller assigns parameters and opens.
  static void SetLines(kura::TKuraQuery& query, std::initializer_list<const char*> lines);
};

}  // namespace korvane
