#include "korvane/sgf/sgf_writer.h"

#include <string_view>
#include <vector>

#include "korvane/sgf/sgf_reader.h"

namespace korvane {

namespace {

constexpr char kRootHeader[] = "FF[4]GM[1]SZ[19]CA[UTF-8]";
constexpr std::size_t kValuesPerLine = 16;

bool IsHeaderProperty(std::string_view name) { return name == "FF" || name == "GM" || name == "SZ" || name == "CA"; }
bool IsSetupProperty(std::string_view name) { return name == "AB" || name == "AW" || name == "AE"; }

void AppendValue(std::string& out, std::string_view value, bool isText) {
  out += '[';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      out += isText ? '\n' : ' ';
      // CR LF and LF CR are one line break, as the reader counts them.
      if (i + 1 < value.size() && value[i + 1] != c && (value[i + 1] == '\r' || value[i + 1] == '\n')) ++i;
      continue;
    }
    if (c == '\t' || c == '\v' || c == '\f') {
      out += ' ';
      continue;
    }
    if (c == '\\' || c == ']') out += '\\';
    out += c;
  }
  out += ']';
}

void AppendProperty(std::string& out, const TSgfProperty& property) {
  const bool isText = TSgfReader::IsTextProperty(property.Name);
  out += property.Name;
  for (std::size_t i = 0; i < property.Values.size(); ++i) {
    if (i > 0 && i % kValuesPerLine == 0) out += '\n';
    AppendValue(out, property.Values[i].Text, isText);
  }
}

void AppendRoot(std::string& out, const TSgfNode& root) {
  out += ';';
  out += kRootHeader;
  for (const TSgfProperty& property : root.Properties) {
    if (IsHeaderProperty(property.Name)) continue;
    if (property.Values.size() > 1 || TSgfReader::IsTextProperty(property.Name) || IsSetupProperty(property.Name))
      out += '\n';
    AppendProperty(out, property);
  }
}

void AppendTree(std::string& out, const TSgfGameTree& tree) {
  out += '(';
  if (tree.Nodes.empty()) {
    // A tree needs a node; an empty one is written as an empty game.
    out += ';';
    out += kRootHeader;
    out += ")\n";
    return;
  }
  AppendRoot(out, tree.Root());
  // What is left to write, last first: a node (opening a variation or not), or the ')'
  // closing a variation. A stack instead of recursion, so that no line is too long.
  struct TStep {
    std::size_t Node;  // kNoSgfNode: a ')'
    bool Opens;
  };
  std::vector<TStep> steps;
  auto pushChildren = [&](const TSgfNode& node) {
    if (node.Children.size() == 1) {
      steps.push_back({node.Children.front(), false});
      return;
    }
    for (auto it = node.Children.rbegin(); it != node.Children.rend(); ++it) {
      steps.push_back({kNoSgfNode, false});
      steps.push_back({*it, true});
    }
  };
  pushChildren(tree.Root());
  while (!steps.empty()) {
    const TStep step = steps.back();
    steps.pop_back();
    if (step.Node == kNoSgfNode) {
      out += ')';
      continue;
    }
    out += step.Opens ? "\n(;" : "\n;";
    const TSgfNode& node = tree.Nodes[step.Node];
    for (const TSgfProperty& property : node.Properties) AppendProperty(out, property);
    pushChildren(node);
  }
  out += ")\n";
}

}  // namespace

std::string TSgfWriter::Write(const TSgfCollection& collection) {
  std::string out;
  for (const TSgfGameTree& tree : collection) AppendTree(out, tree);
  return out;
}

}  // namespace korvane
