// The host's scripting dialogs: made by scripts part by part, shown through the
// program's presenter, which answers with each radio-button group's choice.
#include <algorithm>
#include <stdexcept>

#include "host/embedded/domain/host.h"

namespace host::embedded {
namespace {

// Walks the tree depth first and adds to view.groups and groups together, so that entry i of both
// is the same radio group. showDialog relies on this to match answers to nodes.
void collect(const DialogNode& n, DialogView& view, std::vector<DialogNode*>& groups) {
  for (const auto& c : n.children) {
    if (c->kind == DialogNode::Kind::StaticText) view.staticLabels.push_back(c->label);
    if (c->kind == DialogNode::Kind::RadioGroup) {
      DialogView::RadioGroup g;
      for (std::size_t i = 0; i < c->children.size(); ++i) {
        g.buttons.push_back(c->children[i]->label);
        // If several buttons are checked, the last one wins.
        if (c->children[i]->checked) g.checked = static_cast<int>(i);
      }
      view.groups.push_back(std::move(g));
      groups.push_back(c.get());
    }
    // Goes into radio groups as well, so anything nested in them is collected after the group
    // itself.
    collect(*c, view, groups);
  }
}

}  // namespace

void Host::addDialog(std::shared_ptr<DialogNode> dialog) { dialogs_.push_back(std::move(dialog)); }

void Host::destroyDialog(const std::shared_ptr<DialogNode>& dialog) {
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  // Scripts may still hold the node after it leaves the list; the flag tells them that it is gone.
  dialog->destroyed = true;
}

bool Host::showDialog(DialogNode& dialog) {
  if (!presenter_)
    throw Error(ErrorCode::Unsupported, "this program supplies no way to show the host's dialogs");
  DialogView view;
  view.title = dialog.name;
  std::vector<DialogNode*> groups;
  collect(dialog, view, groups);
  std::optional<std::vector<int>> chosen = presenter_->present(view);
  if (!chosen) return false;
  if (chosen->size() != groups.size())
    throw Error(ErrorCode::Misuse,
                "the dialog presenter answered for " + std::to_string(chosen->size()) +
                    " radio-button groups; the dialog has " + std::to_string(groups.size()));
  for (std::size_t i = 0; i < groups.size(); ++i) {
    int c = (*chosen)[i];
    if (c < 0 || c >= static_cast<int>(groups[i]->children.size()))
      throw Error(ErrorCode::Misuse, "the dialog presenter chose button " + std::to_string(c) +
                                         " of a group of " +
                                         std::to_string(groups[i]->children.size()));
    groups[i]->selectedButton = c;
  }
  return true;
}

}  // namespace host::embedded
