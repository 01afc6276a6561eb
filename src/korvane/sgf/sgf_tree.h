#pragma once

// The SGF game tree as the reader hands it out and the writer takes it: every node of
// one game tree in one flat list (the root first, every node after its parent), each
// with its properties in file order and the numbers of its children in file order.
// A node with one child continues a line; a node with several children branches into
// variations, the first being the main line.
//
// The list is flat (parents and children by number, not by nesting) so that a line of
// any length costs no recursion to read, walk, write or destroy.
//
// Values are decoded: escapes resolved, soft line breaks removed, line breaks written
// "\n", and text in UTF-8 whatever character set the file used. Offsets are byte
// offsets in the file the tree was read from (0 for a tree made by the program).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct TSgfValue {
  std::string Text;
  std::size_t Offset = 0;  // of the value's first byte, just after its '['
};

struct TSgfProperty {
  std::string Name;  // capital letters: "AB", "C", ...
  std::size_t Offset = 0;  // of the name's first letter
  std::vector<TSgfValue> Values;  // at least one
};

inline constexpr std::size_t kNoSgfNode = static_cast<std::size_t>(-1);

struct TSgfNode {
  std::size_t Offset = 0;  // of the node's ';'
  std::size_t Parent = kNoSgfNode;  // kNoSgfNode for the root
  std::vector<TSgfProperty> Properties;
  std::vector<std::size_t> Children;

  // The property of that name, or null.
  const TSgfProperty* Find(std::string_view name) const;
  // The first value of the property of that name, or null when the node has none.
  const TSgfValue* FindValue(std::string_view name) const;
  // Appends a property with one value per text (offsets 0) and returns it.
  TSgfProperty& Add(std::string name, std::vector<std::string> texts);
};

struct TSgfGameTree {
  std::size_t Offset = 0;  // of the tree's '('
  // The character set the tree's text was read in: "UTF-8", "Shift_JIS" or
  // "ISO-8859-1" (empty for a tree made by the program, which is UTF-8 text).
  std::string Charset;
  std::vector<TSgfNode> Nodes;  // Nodes[0] is the root; never empty when read

  const TSgfNode& Root() const { return Nodes.front(); }
  // Appends a node as the last child of `parent` (kNoSgfNode: the root of an empty
  // tree) and returns its number.
  std::size_t AddNode(std::size_t parent);
};

// The game trees of one file, in file order.
using TSgfCollection = std::vector<TSgfGameTree>;

}  // namespace korvane
