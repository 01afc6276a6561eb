// The sample problem book in books/ as a player gets it: every file of its manifest reads
// and maps into a theme diagram, and GNU Go, asked through its text protocol (GTP),
// agrees with the answers. Each problem names its goal and the stone it is about in its
// root's GC ("goal: kill; target: cc" or "goal: live; target: cc"); for every first move
// of the answer GNU Go's reading (owl_does_attack for a kill, owl_does_defend for a life)
// must succeed when the move is stored as correct and fail when it is stored as wrong.
//
// Without GNU Go installed the check is skipped with a message; reading the book is
// checked either way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/sgf/book_manifest.h"
#include "korvane/sgf/problem_mapping.h"
#include "korvane/sgf/sgf_reader.h"

namespace korvane {
namespace {

const std::filesystem::path kBooks = KORVANE_BOOKS_DIR;

// A problem of the book with what it says about itself.
struct TBookProblem {
  std::string Where;  // file and title, for messages
  TThemeDiagram Diagram;
  std::string Goal;   // "kill" or "live"
  std::string Target;  // SGF point
};

std::vector<TBookProblem> ReadBook() {
  std::vector<TBookProblem> problems;
  for (const TManifestStep& step : TBookManifest::Read(kBooks / "book.txt")) {
    if (step.File.empty()) continue;
    const TSgfCollection collection = TSgfReader::ReadFile(step.File);
    for (std::size_t i = 0; i < collection.size(); ++i) {
      TBookProblem problem;
      problem.Diagram = TProblemMapping::Import(collection[i], step.File.string(), i + 1);
      problem.Where = step.File.filename().string() + " #" + std::to_string(i + 1) + " " + problem.Diagram.Title;
      const TSgfValue* gc = collection[i].Root().FindValue("GC");
      const std::string text = gc != nullptr ? gc->Text : std::string();
      for (const char* goal : {"kill", "live"}) {
        if (text.find(std::string("goal: ") + goal + ";") != std::string::npos) problem.Goal = goal;
      }
      const std::size_t at = text.find("target: ");
      if (at != std::string::npos && at + 10 <= text.size()) {
        const std::string point = text.substr(at + 8, 2);
        if (point[0] >= 'a' && point[0] <= 's' && point[1] >= 'a' && point[1] <= 's') problem.Target = point;
      }
      if (problem.Target.empty()) problem.Goal.clear();
      problems.push_back(std::move(problem));
    }
  }
  return problems;
}

// GTP's name of a point: a column letter (no I) and the row counted from the bottom.
std::string Vertex(int column, int row) {
  static const char kColumns[] = "ABCDEFGHJKLMNOPQRST";
  return std::string(1, kColumns[column]) + std::to_string(19 - row);
}
std::string VertexOfPoint(int32_t point) { return Vertex((point - 1) / 19, (point - 1) % 19); }
std::string VertexOfSgf(const std::string& sgf) { return Vertex(sgf[0] - 'a', sgf[1] - 'a'); }

// GNU Go in GTP mode on two pipes.
class TGnuGo {
public:
  static std::string Program() {
    for (const char* candidate : {"/usr/games/gnugo", "/usr/bin/gnugo"}) {
      if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
  }
  explicit TGnuGo(const std::string& program) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::execl(program.c_str(), program.c_str(), "--mode", "gtp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FIn = ::fdopen(toChild[1], "w");
    FOut = ::fdopen(fromChild[0], "r");
  }
  ~TGnuGo() {
    if (FIn != nullptr) {
      std::fputs("quit\n", FIn);
      std::fclose(FIn);
    }
    if (FOut != nullptr) std::fclose(FOut);
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
  }
  TGnuGo(const TGnuGo&) = delete;
  TGnuGo& operator=(const TGnuGo&) = delete;

  // The answer to one command: the text after "= " (success) or "? " (failure, with the
  // "?" kept), up to the blank line that ends it.
  std::string Ask(const std::string& command) {
    if (FIn == nullptr || FOut == nullptr) return "? no GNU Go";
    std::fprintf(FIn, "%s\n", command.c_str());
    std::fflush(FIn);
    std::string answer;
    char line[4096];
    while (std::fgets(line, sizeof line, FOut) != nullptr) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.empty()) {
        if (!answer.empty()) break;
        continue;
      }
      answer += answer.empty() ? text : "\n" + text;
    }
    if (answer.rfind("= ", 0) == 0) return answer.substr(2);
    if (answer == "=") return {};
    return answer;
  }

private:
  pid_t FPid = -1;
  FILE* FIn = nullptr;
  FILE* FOut = nullptr;
};

TEST(SampleBookTest, EveryProblemReadsWithItsGoalAndBothKindsOfAnswer) {
  const std::vector<TBookProblem> problems = ReadBook();
  ASSERT_FALSE(problems.empty());
  int blackToPlay = 0;
  int whiteToPlay = 0;
  for (const TBookProblem& p : problems) {
    EXPECT_FALSE(p.Goal.empty()) << p.Where << ": no goal in GC";
    EXPECT_FALSE(p.Diagram.Commentary.empty()) << p.Where << ": no commentary";
    int correct = 0;
    int wrong = 0;
    for (const TMoveRow& row : p.Diagram.Rows) {
      if (row.BTO != kRootNode) continue;
      (row.COL > 0 ? correct : wrong) += 1;
      (std::abs(row.COL) == kBlack ? blackToPlay : whiteToPlay) += 1;
    }
    EXPECT_GT(correct, 0) << p.Where << ": no correct first move";
    EXPECT_GT(wrong, 0) << p.Where << ": no wrong first move";
  }
  EXPECT_GT(blackToPlay, 0);
  EXPECT_GT(whiteToPlay, 0);
}

TEST(SampleBookTest, GnuGoAgreesWithTheAnswers) {
  const std::string program = TGnuGo::Program();
  if (program.empty()) GTEST_SKIP() << "GNU Go (gnugo) is not installed: the answers are not checked";
  ::signal(SIGPIPE, SIG_IGN);
  TGnuGo gnugo(program);
  ASSERT_EQ(gnugo.Ask("boardsize 19"), "");
  for (const TBookProblem& p : ReadBook()) {
    if (p.Goal.empty()) continue;  // reported by the test above
    ASSERT_EQ(gnugo.Ask("clear_board"), "");
    for (const TMoveRow& row : p.Diagram.Rows) {
      if (row.TES != 0) break;
      const std::string colour = std::abs(row.COL) == kBlack ? "black" : "white";
      ASSERT_EQ(gnugo.Ask("play " + colour + " " + VertexOfPoint(row.PST)), "") << p.Where;
    }
    const std::string target = VertexOfSgf(p.Target);
    for (const TMoveRow& row : p.Diagram.Rows) {
      if (row.BTO != kRootNode) continue;
      const std::string command = (p.Goal == "kill" ? "owl_does_attack " : "owl_does_defend ") +
                                  VertexOfPoint(row.PST) + " " + target;
      const std::string answer = gnugo.Ask(command);
      // 1 succeeds; 2 and 3 succeed through a ko; 0 fails.
      const bool succeeds = answer == "1" || answer == "2" || answer == "3";
      EXPECT_EQ(succeeds, row.COL > 0) << p.Where << ": " << command << " -> " << answer << ", stored as "
                                       << (row.COL > 0 ? "correct" : "wrong");
    }
  }
}

}  // namespace
}  // namespace korvane
