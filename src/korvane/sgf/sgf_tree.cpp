#include "korvane/sgf/sgf_tree.h"

#include <utility>

namespace korvane {

const TSgfProperty* TSgfNode::Find(std::string_view name) const {
  for (const TSgfProperty& property : Properties) {
    if (property.Name == name) return &property;
  }
  return nullptr;
}

const TSgfValue* TSgfNode::FindValue(std::string_view name) const {
  const TSgfProperty* property = Find(name);
  return property == nullptr || property->Values.empty() ? nullptr : &property->Values.front();
}

TSgfProperty& TSgfNode::Add(std::string name, std::vector<std::string> texts) {
  TSgfProperty& property = Properties.emplace_back();
  property.Name = std::move(name);
  for (std::string& text : texts) property.Values.push_back({std::move(text), 0});
  return property;
}

std::size_t TSgfGameTree::AddNode(std::size_t parent) {
  const std::size_t number = Nodes.size();
  TSgfNode& node = Nodes.emplace_back();
  node.Parent = parent;
  if (parent != kNoSgfNode) Nodes[parent].Children.push_back(number);
  return number;
}

}  // namespace korvane
