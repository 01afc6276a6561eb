// The SGF writer: its layout, its header, escapes, and that the reader gives back
// exactly what it wrote.

#include "korvane/sgf/sgf_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/sgf/sgf_reader.h"

namespace korvane {
namespace {

// The decoded values of every node, for comparing what was written with what is read;
// the root's FF, GM, SZ and CA are left out (the writer writes its own).
std::string Values(const TSgfCollection& collection) {
  std::string out;
  for (const TSgfGameTree& tree : collection) {
    out += "(";
    for (const TSgfNode& node : tree.Nodes) {
      out += ";" + std::to_string(node.Parent == kNoSgfNode ? -1 : static_cast<long>(node.Parent));
      for (const TSgfProperty& property : node.Properties) {
        const std::string& name = property.Name;
        if (&node == &tree.Nodes.front() && (name == "FF" || name == "GM" || name == "SZ" || name == "CA")) continue;
        out += property.Name;
        for (const TSgfValue& value : property.Values) out += "<" + value.Text + ">";
      }
    }
    out += ")";
  }
  return out;
}

TEST(SgfWriterTest, WritesAReadableLayoutWithItsOwnHeader) {
  TSgfGameTree tree;
  const std::size_t root = tree.AddNode(kNoSgfNode);
  tree.Nodes[root].Add("SZ", {"9"});
  tree.Nodes[root].Add("GN", {"直三"});
  tree.Nodes[root].Add("PL", {"B"});
  tree.Nodes[root].Add("C", {"line one\nline [two] \\ end"});
  tree.Nodes[root].Add("AB", {"aa", "ba"});
  tree.Nodes[root].Add("AW", {"ca"});
  tree.Nodes[root].Add("CA", {"Shift_JIS"});
  const std::size_t first = tree.AddNode(root);
  tree.Nodes[first].Add("B", {"bb"});
  tree.Nodes[first].Add("TE", {"1"});
  const std::size_t reply = tree.AddNode(first);
  tree.Nodes[reply].Add("W", {"cb"});
  const std::size_t right = tree.AddNode(reply);
  tree.Nodes[right].Add("B", {"db"});
  tree.Nodes[right].Add("C", {"RIGHT"});
  const std::size_t wrong = tree.AddNode(reply);
  tree.Nodes[wrong].Add("B", {"eb"});
  const std::size_t other = tree.AddNode(root);
  tree.Nodes[other].Add("B", {"cc"});
  tree.Nodes[other].Add("BM", {"1"});

  const std::string text =
      "(;FF[4]GM[1]SZ[19]CA[UTF-8]GN[直三]PL[B]\n"
      "C[line one\nline [two\\] \\\\ end]\n"
      "AB[aa][ba]\n"
      "AW[ca]\n"
      "(;B[bb]TE[1]\n"
      ";W[cb]\n"
      "(;B[db]C[RIGHT])\n"
      "(;B[eb]))\n"
      "(;B[cc]BM[1]))\n";
  // A collection is its trees one after the other.
  EXPECT_EQ(TSgfWriter::Write(TSgfCollection{tree, tree}), text + text);
}

TEST(SgfWriterTest, WrapsLongListsAndWritesAnEmptyTreeAsAGame) {
  TSgfGameTree tree;
  tree.AddNode(kNoSgfNode);
  std::vector<std::string> points;
  for (char c = 'a'; c <= 'r'; ++c) points.push_back(std::string{c, 'a'});
  tree.Nodes[0].Add("AW", points);
  EXPECT_EQ(TSgfWriter::Write(tree),
            "(;FF[4]GM[1]SZ[19]CA[UTF-8]\n"
            "AW[aa][ba][ca][da][ea][fa][ga][ha][ia][ja][ka][la][ma][na][oa][pa]\n"
            "[qa][ra])\n");
  EXPECT_EQ(TSgfWriter::Write(TSgfGameTree()), "(;FF[4]GM[1]SZ[19]CA[UTF-8])\n");
}

// What the reader makes of any text, the writer writes so that reading it gives the
// same values, and writing those again the same text.
TEST(SgfWriterTest, WhatItWritesReadsBackUnchanged) {
  const std::string texts[] = {
      "(;GN[a\tb\r\nc]C[x\r\ny\n\rz\rw\t\\\\\\]\\\n.](;B[aa]C[\\\\])(;B[bb]N[n\nm]))",
      "(;CA[Shift_JIS]C[\x83\x5c\x95\x5c\\]]AB[aa:cc];W[dd];B[ee])",
      "(;C[ends in a backslash\\\\])(;C[two\n\nbreaks\n])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const TSgfCollection read = TSgfReader::Read(text, "in.sgf");
    const std::string written = TSgfWriter::Write(read);
    const TSgfCollection again = TSgfReader::Read(written, "out.sgf");
    EXPECT_EQ(Values(again), Values(read));
    EXPECT_EQ(TSgfWriter::Write(again), written);
  }
}

}  // namespace
}  // namespace korvane
