#include "korvane/sgf/problem_mapping.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/sgf/board_point.h"
#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/store/cp932_codec.h"

namespace korvane {

namespace {

using sgf_messages::FormatMessage;

constexpr std::size_t kTitleBytes = 120;  // CHAR(120) of temazu
constexpr char kRightMark[] = "RIGHT";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

const char* ColourName(int32_t colour) { return colour == kBlack ? "Black" : "White"; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The verdict a leaf comment's first word gives, if any (rule b of the header). Spaces,
// line breaks and ideographic spaces before it are passed over.
std::optional<bool> CommentWord(std::string_view comment) {
  constexpr std::string_view kIdeographicSpace = "\u3000";
  std::string_view text = Trimmed(comment);
  while (text.substr(0, kIdeographicSpace.size()) == kIdeographicSpace) text = Trimmed(text.substr(kIdeographicSpace.size()));
  for (const auto& [word, verdict] : {std::pair<std::string_view, bool>{"正解", true}, {"失敗", false}}) {
    if (text.substr(0, word.size()) == word) return verdict;
  }
  for (const auto& [word, verdict] : {std::pair<std::string_view, bool>{"correct", true},
                                      {"right", true},
                                      {"wrong", false},
                                      {"incorrect", false}}) {
    if (text.size() < word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      const char c = text[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == word[i];
    }
    const bool wordEnds = text.size() == word.size() || !IsAsciiLetter(text[word.size()]);
    if (same && wordEnds) return verdict;
  }
  return std::nullopt;
}

// The comment without the "RIGHT" that Export adds to a correct leaf.
std::string WithoutRightMark(const std::string& comment) {
  if (comment == kRightMark) return {};
  const std::string suffix = std::string("\n") + kRightMark;
  if (comment.size() >= suffix.size() && comment.compare(comment.size() - suffix.size(), suffix.size(), suffix) == 0)
    return comment.substr(0, comment.size() - suffix.size());
  return comment;
}

// ---- Import -----------------------------------------------------------------------------

class TImporter {
public:
  TImporter(const TSgfGameTree& tree, const std::string& fileName, std::size_t treeNumber)
      : FTree(tree), FFileName(fileName) {
    const TSgfValue* name = tree.Nodes.empty() ? nullptr : tree.Root().FindValue("GN");
    FProblem = name != nullptr && !name->Text.empty()
                   ? FormatMessage(sgf_messages::kProblemNamed, {std::to_string(treeNumber), name->Text})
                   : FormatMessage(sgf_messages::kProblem, {std::to_string(treeNumber)});
  }

  TThemeDiagram Run() {
    if (FTree.Nodes.empty()) Fail(FTree.Offset, sgf_messages::kNoSetup);
    const TSgfNode& root = FTree.Root();
    CheckRoot(root);
    TThemeDiagram diagram;
    diagram.Title = RootText(root, "GN");
    if (diagram.Title.empty()) diagram.Title = RootText(root, "N");
    diagram.Commentary = RootText(root, "C");
    Setup(root, diagram.Rows);
    Moves();
    Sequences();
    NearestMarks();
    Verdicts();
    Write(diagram.Rows);
    return diagram;
  }

private:
  // A run of moves that becomes one sequence.
  struct TStretch {
    std::vector<std::size_t> Nodes;
    std::size_t Parent = kNoSgfNode;  // the stretch it continues (kNoSgfNode: the root)
    std::vector<std::size_t> Continuations;
    bool Correct = false;
  };

  [[noreturn]] void Fail(std::size_t offset, std::string_view message,
                         std::initializer_list<std::string_view> more = {}) const {
    std::vector<std::string_view> arguments{FProblem};
    arguments.insert(arguments.end(), more.begin(), more.end());
    throw ESgfError(FFileName, offset, FormatMessage(message, arguments));
  }

  // The text must fit the tables' code page; raises at the value otherwise.
  void CheckStorable(const TSgfValue& value) const {
    try {
      (void)Utf8ToCp932(value.Text);
    } catch (const ECodecError& error) {
      Fail(value.Offset, sgf_messages::kNotShiftJis, {error.what()});
    }
  }

  // The root's text property `name` (empty when missing); a title (any but C) must fit
  // temazu's CMT.
  std::string RootText(const TSgfNode& root, std::string_view name) const {
    const TSgfValue* value = root.FindValue(name);
    if (value == nullptr) return {};
    CheckStorable(*value);
    const std::size_t bytes = Utf8ToCp932(value->Text).size();
    if (name != "C" && bytes > kTitleBytes)
      Fail(value->Offset, sgf_messages::kTitleTooLong, {std::to_string(bytes), std::to_string(kTitleBytes)});
    return value->Text;
  }

  void CheckRoot(const TSgfNode& root) {
    if (const TSgfValue* size = root.FindValue("SZ")) {
      const std::string_view text = Trimmed(size->Text);
      if (text != "19" && text != "19:19") Fail(size->Offset, sgf_messages::kBoardSize, {size->Text});
    }
    if (const TSgfValue* game = root.FindValue("GM")) {
      if (Trimmed(game->Text) != "1") Fail(game->Offset, sgf_messages::kNotGo, {game->Text});
    }
    for (const char* move : {"B", "W"}) {
      if (const TSgfProperty* property = root.Find(move)) Fail(property->Offset, sgf_messages::kMoveInRoot);
    }
    if (const TSgfValue* player = root.FindValue("PL")) {
      const std::string_view text = Trimmed(player->Text);
      if (text == "B" || text == "b") {
        FSide = kBlack;
      } else if (text == "W" || text == "w") {
        FSide = kWhite;
      } else {
        Fail(player->Offset, sgf_messages::kBadPlayer, {player->Text});
      }
    }
  }

  // The points of one value of a point list: a point, or "aa:cc" for the rectangle
  // between two corners, row by row.
  std::vector<TBoardPoint> Points(const TSgfValue& value) const {
    const std::string& text = value.Text;
    const std::size_t colon = text.find(':');
    const std::string first = text.substr(0, colon);
    const std::string last = colon == std::string::npos ? first : text.substr(colon + 1);
    std::optional<TBoardPoint> a = TBoardPoint::FromSgf(first);
    std::optional<TBoardPoint> b = TBoardPoint::FromSgf(last);
    if (!a || !b) Fail(value.Offset, sgf_messages::kNotAPoint, {text});
    for (const TBoardPoint& corner : {*a, *b}) {
      if (!corner.OnBoard()) Fail(value.Offset, sgf_messages::kOffBoard, {corner == *a ? first : last});
    }
    std::vector<TBoardPoint> points;
    for (int row = std::min(a->Row, b->Row); row <= std::max(a->Row, b->Row); ++row) {
      for (int column = std::min(a->Column, b->Column); column <= std::max(a->Column, b->Column); ++column)
        points.push_back({column, row});
    }
    return points;
  }

  void Setup(const TSgfNode& root, std::vector<TMoveRow>& rows) {
    std::set<int32_t> placed;
    std::set<int32_t> emptied;
    for (const TSgfProperty& property : root.Properties) {
      const bool black = property.Name == "AB";
      if (!black && property.Name != "AW" && property.Name != "AE") continue;
      for (const TSgfValue& value : property.Values) {
        for (const TBoardPoint& point : Points(value)) {
          if (property.Name == "AE") {
            emptied.insert(point.Number());
            continue;
          }
          if (!placed.insert(point.Number()).second) Fail(value.Offset, sgf_messages::kSetUpTwice, {point.SgfText()});
          FSetup.push_back({black ? kBlack : kWhite, point.Number()});
        }
      }
    }
    std::erase_if(FSetup, [&](const auto& stone) { return emptied.count(stone.second) > 0; });
    if (FSetup.empty()) Fail(root.Offset, sgf_messages::kNoSetup);
    for (std::size_t i = 0; i < FSetup.size(); ++i) {
      TMoveRow row;
      row.COL = FSetup[i].first;
      row.PST = FSetup[i].second;
      row.BTO = i == 0 ? kSetupStart : 0;
      row.BFR = i + 1 == FSetup.size() ? kRootNode : 0;
      rows.push_back(row);
    }
  }

  // Checks every node after the root and notes its move, depth and comment.
  void Moves() {
    FColour.assign(FTree.Nodes.size(), 0);
    FPoint.assign(FTree.Nodes.size(), 0);
    FDepth.assign(FTree.Nodes.size(), 0);
    for (std::size_t n = 1; n < FTree.Nodes.size(); ++n) {
      const TSgfNode& node = FTree.Nodes[n];
      for (const TSgfProperty& property : node.Properties) {
        if (property.Name == "AB" || property.Name == "AW" || property.Name == "AE" || property.Name == "PL")
          Fail(property.Offset, sgf_messages::kSetupOutsideRoot, {property.Name});
      }
      const TSgfProperty* black = node.Find("B");
      const TSgfProperty* white = node.Find("W");
      if (black != nullptr && white != nullptr) Fail(node.Offset, sgf_messages::kTwoMoves);
      if (black == nullptr && white == nullptr) Fail(node.Offset, sgf_messages::kNodeWithoutMove);
      const TSgfProperty& move = black != nullptr ? *black : *white;
      const TSgfValue& value = move.Values.front();
      if (move.Values.size() > 1) Fail(move.Values[1].Offset, sgf_messages::kNotAPoint, {move.Values[1].Text});
      if (value.Text.empty() || value.Text == "tt") Fail(value.Offset, sgf_messages::kPass);
      const std::optional<TBoardPoint> point = TBoardPoint::FromSgf(value.Text);
      if (!point) Fail(value.Offset, sgf_messages::kNotAPoint, {value.Text});
      if (!point->OnBoard()) Fail(value.Offset, sgf_messages::kOffBoard, {value.Text});
      for (const auto& [one, other] : {std::pair<const char*, const char*>{"TE", "BM"}, {"GB", "GW"}}) {
        if (node.Find(one) != nullptr && node.Find(other) != nullptr)
          Fail(node.Offset, sgf_messages::kConflictingMarks, {one, other});
      }
      if (const TSgfValue* comment = node.FindValue("C")) CheckStorable(*comment);
      FColour[n] = black != nullptr ? kBlack : kWhite;
      FPoint[n] = point->Number();
      FDepth[n] = FDepth[node.Parent] + 1;
    }
    const std::vector<std::size_t>& firstMoves = FTree.Root().Children;
    if (firstMoves.empty()) return;
    if (FSide == 0) FSide = FColour[firstMoves.front()];
    for (const std::size_t n : firstMoves) {
      if (FColour[n] != FSide)
        Fail(FTree.Nodes[n].Offset, sgf_messages::kWrongFirstColour, {ColourName(FColour[n]), ColourName(FSide)});
    }
  }

  bool Marked(std::size_t n) const { return FTree.Nodes[n].Find("TE") != nullptr || FTree.Nodes[n].Find("BM") != nullptr; }

  // The stretches in writing order: depth first, continuations in file order.
  void Sequences() {
    std::vector<std::pair<std::size_t, std::size_t>> pending;  // first node, parent stretch
    auto pushAfter = [&](const std::vector<std::size_t>& children, std::size_t parent) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, parent);
    };
    pushAfter(FTree.Root().Children, kNoSgfNode);
    while (!pending.empty()) {
      const auto [first, parent] = pending.back();
      pending.pop_back();
      const std::size_t number = FStretches.size();
      TStretch& stretch = FStretches.emplace_back();
      stretch.Parent = parent;
      if (parent != kNoSgfNode) FStretches[parent].Continuations.push_back(number);
      std::size_t n = first;
      for (;;) {
        stretch.Nodes.push_back(n);
        const std::vector<std::size_t>& children = FTree.Nodes[n].Children;
        if (children.size() != 1 || Marked(children.front())) break;
        n = children.front();
      }
      pushAfter(FTree.Nodes[n].Children, number);
    }
  }

  std::string Comment(std::size_t n) const {
    const TSgfValue* comment = FTree.Nodes[n].FindValue("C");
    return comment == nullptr ? std::string() : comment->Text;
  }

  // Rule c for every node: its own mark, else its parent's (nodes follow their parents,
  // so one pass from the root does it).
  void NearestMarks() {
    FNearestMark.assign(FTree.Nodes.size(), std::nullopt);
    for (std::size_t n = 1; n < FTree.Nodes.size(); ++n) {
      const TSgfNode& node = FTree.Nodes[n];
      if (node.Find("TE") != nullptr) {
        FNearestMark[n] = true;
      } else if (node.Find("BM") != nullptr) {
        FNearestMark[n] = false;
      } else if (node.Find("GB") != nullptr) {
        FNearestMark[n] = FSide == kBlack;
      } else if (node.Find("GW") != nullptr) {
        FNearestMark[n] = FSide == kWhite;
      } else {
        FNearestMark[n] = FNearestMark[node.Parent];
      }
    }
  }

  void Verdicts() {
    std::vector<std::optional<bool>> leaf(FStretches.size());
    bool rightConvention = false;
    for (const TStretch& stretch : FStretches) {
      if (stretch.Continuations.empty() && Comment(stretch.Nodes.back()).find(kRightMark) != std::string::npos)
        rightConvention = true;
    }
    bool anyCorrect = false;
    for (std::size_t s = 0; s < FStretches.size(); ++s) {
      if (!FStretches[s].Continuations.empty()) continue;
      const std::size_t n = FStretches[s].Nodes.back();
      if (rightConvention) {
        leaf[s] = Comment(n).find(kRightMark) != std::string::npos;
      } else {
        leaf[s] = CommentWord(Comment(n));
        if (!leaf[s]) leaf[s] = FNearestMark[n];
      }
      anyCorrect = anyCorrect || leaf[s].value_or(false);
    }
    // Continuations come after their stretch: from the last back, each is decided before
    // the stretch it continues.
    for (std::size_t s = FStretches.size(); s-- > 0;) {
      TStretch& stretch = FStretches[s];
      const TSgfNode& first = FTree.Nodes[stretch.Nodes.front()];
      if (first.Find("TE") != nullptr) {
        stretch.Correct = true;
      } else if (first.Find("BM") != nullptr) {
        stretch.Correct = false;
      } else if (stretch.Continuations.empty()) {
        stretch.Correct = leaf[s].value_or(!anyCorrect);
      } else {
        stretch.Correct = std::any_of(stretch.Continuations.begin(), stretch.Continuations.end(),
                                      [&](std::size_t c) { return FStretches[c].Correct; });
      }
    }
  }

  void Write(std::vector<TMoveRow>& rows) const {
    std::vector<int32_t> endNode(FStretches.size());
    for (std::size_t s = 0; s < FStretches.size(); ++s) {
      const TStretch& stretch = FStretches[s];
      endNode[s] = static_cast<int32_t>(s) + kRootNode + 1;
      const int32_t start = stretch.Parent == kNoSgfNode ? kRootNode : endNode[stretch.Parent];
      for (std::size_t k = 0; k < stretch.Nodes.size(); ++k) {
        const std::size_t n = stretch.Nodes[k];
        TMoveRow row;
        row.TES = FDepth[n];
        row.COL = k == 0 && !stretch.Correct ? -FColour[n] : FColour[n];
        row.PST = FPoint[n];
        row.BTO = k == 0 ? start : 0;
        row.BFR = k + 1 == stretch.Nodes.size() ? endNode[s] : 0;
        row.CMT = Comment(n);
        if (stretch.Correct && FTree.Nodes[n].Children.empty()) row.CMT = WithoutRightMark(row.CMT);
        rows.push_back(std::move(row));
      }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].TNB = static_cast<int32_t>(i) + 1;
  }

  const TSgfGameTree& FTree;
  const std::string& FFileName;
  std::string FProblem;
  int32_t FSide = 0;
  std::vector<std::pair<int32_t, int32_t>> FSetup;  // colour, point
  std::vector<int32_t> FColour, FPoint, FDepth;     // by node
  std::vector<std::optional<bool>> FNearestMark;    // by node
  std::vector<TStretch> FStretches;
};

// ---- Export -----------------------------------------------------------------------------

class TExporter {
public:
  explicit TExporter(const TThemeDiagram& diagram) : FDiagram(diagram), FRows(diagram.Rows) {}

  TSgfGameTree Run() {
    FTree.AddNode(kNoSgfNode);
    std::size_t i = SetupRun();
    while (i < FRows.size()) i = Sequence(i);
    Finish();
    return std::move(FTree);
  }

private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw EBookError(FormatMessage(sgf_messages::kRowsProblem, {std::to_string(FDiagram.MNB), message}));
  }
  [[noreturn]] void FailRow(std::size_t i, const std::string& message) const {
    Fail(FormatMessage(sgf_messages::kBadRow, {std::to_string(i + 1), message}));
  }

  std::string Point(std::size_t i) const {
    const std::optional<TBoardPoint> point = TBoardPoint::FromNumber(FRows[i].PST);
    if (!point) FailRow(i, FormatMessage(sgf_messages::kBadPointNumber, {std::to_string(FRows[i].PST)}));
    return point->SgfText();
  }

  // The set-up run; the index of the first row after it.
  std::size_t SetupRun() {
    if (FRows.empty() || FRows[0].BTO != kSetupStart) Fail(sgf_messages::kNoSetupRun);
    std::vector<std::string> stones[3];
    int32_t firstColour = 0;
    for (std::size_t i = 0;; ++i) {
      if (i == FRows.size()) Fail(sgf_messages::kSetupRunOpen);
      const TMoveRow& row = FRows[i];
      auto bad = [&](const std::string& what) {
        Fail(FormatMessage(sgf_messages::kBadSetupRow, {std::to_string(i + 1), what}));
      };
      if (row.TES != 0) bad(FormatMessage(sgf_messages::kMoveNumber, {std::to_string(row.TES), "0"}));
      if (row.COL != kBlack && row.COL != kWhite) bad(FormatMessage(sgf_messages::kBadColour, {std::to_string(row.COL)}));
      if (i > 0 && row.BTO != 0) bad(FormatMessage(sgf_messages::kMarkInsideSequence, {std::to_string(row.BTO)}));
      if (!row.CMT.empty()) bad(sgf_messages::kSetupComment);
      if (firstColour == 0) firstColour = row.COL;
      stones[row.COL].push_back(Point(i));
      if (row.BFR != 0) {
        if (row.BFR != kRootNode) bad(FormatMessage(sgf_messages::kNodeTwice, {std::to_string(row.BFR)}));
        FEnd[kRootNode] = {0, 0};
        TSgfNode& root = FTree.Nodes[0];
        if (!FDiagram.Title.empty()) root.Add("GN", {FDiagram.Title});
        FPlayerAt = root.Properties.size();
        if (!FDiagram.Commentary.empty()) root.Add("C", {FDiagram.Commentary});
        const int32_t secondColour = firstColour == kBlack ? kWhite : kBlack;
        for (const int32_t colour : {firstColour, secondColour}) {
          if (!stones[colour].empty()) root.Add(colour == kBlack ? "AB" : "AW", std::move(stones[colour]));
        }
        return i + 1;
      }
    }
  }

  // The sequence from row i; the index of the first row after it.
  std::size_t Sequence(std::size_t i) {
    const int32_t start = FRows[i].BTO;
    if (start == 0 || start == kSetupStart)
      FailRow(i, FormatMessage(sgf_messages::kNoSequenceStart, {std::to_string(start)}));
    const auto from = FEnd.find(start);
    if (from == FEnd.end()) FailRow(i, FormatMessage(sgf_messages::kUnknownStartNode, {std::to_string(start)}));
    const bool correct = FRows[i].COL > 0;
    std::size_t parent = from->second.Node;
    const int32_t depth = from->second.Depth;
    for (std::size_t j = i;; ++j) {
      if (j == FRows.size()) Fail(FormatMessage(sgf_messages::kSequenceOpen, {std::to_string(i + 1)}));
      const TMoveRow& row = FRows[j];
      const int32_t colour = j == i ? std::abs(row.COL) : row.COL;
      if (colour != kBlack && colour != kWhite)
        FailRow(j, FormatMessage(sgf_messages::kBadColour, {std::to_string(row.COL)}));
      if (j > i && row.BTO != 0) FailRow(j, FormatMessage(sgf_messages::kMarkInsideSequence, {std::to_string(row.BTO)}));
      const int32_t expected = depth + static_cast<int32_t>(j - i) + 1;
      if (row.TES != expected)
        FailRow(j, FormatMessage(sgf_messages::kMoveNumber, {std::to_string(row.TES), std::to_string(expected)}));
      const std::size_t node = FTree.AddNode(parent);
      FTree.Nodes[node].Add(colour == kBlack ? "B" : "W", {Point(j)});
      if (j == i) FTree.Nodes[node].Add(correct ? "TE" : "BM", {"1"});
      if (!row.CMT.empty()) FTree.Nodes[node].Add("C", {row.CMT});
      if (start == kRootNode && j == i) FFirstColours.insert(colour);
      parent = node;
      if (row.BFR != 0) {
        if (row.BFR == kSetupStart || !FEnd.emplace(row.BFR, TEnd{node, row.TES}).second)
          FailRow(j, FormatMessage(sgf_messages::kNodeTwice, {std::to_string(row.BFR)}));
        if (correct) FCorrectEnds.push_back(node);
        return j + 1;
      }
    }
  }

  void Finish() {
    if (FFirstColours.size() > 1) Fail(sgf_messages::kMixedSides);
    if (!FFirstColours.empty()) {
      TSgfNode& root = FTree.Nodes[0];
      TSgfProperty player;
      player.Name = "PL";
      player.Values.push_back({*FFirstColours.begin() == kBlack ? "B" : "W", 0});
      root.Properties.insert(root.Properties.begin() + static_cast<std::ptrdiff_t>(FPlayerAt), std::move(player));
    }
    for (const std::size_t n : FCorrectEnds) {
      TSgfNode& node = FTree.Nodes[n];
      if (!node.Children.empty()) continue;
      for (TSgfProperty& property : node.Properties) {
        if (property.Name == "C") {
          property.Values.front().Text += std::string("\n") + kRightMark;
          break;
        }
      }
      if (node.Find("C") == nullptr) node.Add("C", {kRightMark});
    }
  }

  struct TEnd {
    std::size_t Node;  // the SGF node the tree node is
    int32_t Depth;     // its TES
  };

  const TThemeDiagram& FDiagram;
  const std::vector<TMoveRow>& FRows;
  TSgfGameTree FTree;
  std::map<int32_t, TEnd> FEnd;
  std::set<int32_t> FFirstColours;
  std::vector<std::size_t> FCorrectEnds;
  std::size_t FPlayerAt = 0;
};

}  // namespace

TThemeDiagram TProblemMapping::Import(const TSgfGameTree& tree, const std::string& fileName, std::size_t treeNumber) {
  return TImporter(tree, fileName, treeNumber).Run();
}

TSgfGameTree TProblemMapping::Export(const TThemeDiagram& diagram) { return TExporter(diagram).Run(); }

}  // namespace korvane
