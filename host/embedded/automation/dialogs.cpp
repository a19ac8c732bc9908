// The parts of the host's scripting dialogs: one class for every part, whose members
// follow its kind, and the collections that hold them.
#include "host/embedded/automation/object.h"

namespace host::embedded::automation {
namespace {

using NodeKind = DialogNode::Kind;

struct PartNames {
  const char* type;        // of a part of the kind
  const char* collection;  // of a collection of them, and the member that gives it
};
// The kind's numeric value is the index, so the rows must stay in the order of DialogNode::Kind. A
// new kind needs its row here, or the lookup reads past the end.
const PartNames& namesOf(NodeKind k) {
  static const PartNames names[] = {
      {"Dialog", "Dialogs"},
      {"DialogColumn", "DialogColumns"},
      {"DialogRow", "DialogRows"},
      {"StaticText", "StaticTexts"},
      {"RadiobuttonGroup", "RadiobuttonGroups"},
      {"RadiobuttonControl", "RadiobuttonControls"},
  };
  return names[static_cast<int>(k)];
}

/// Every part of a dialog: one class, and its member table filtered by the part's kind.
class DialogPartObj final : public Obj<DialogPartObj> {
 public:
  // `root` is the dialog that the part belongs to and `node` the part itself; for a dialog both
  // are the same node. The shared pointers keep the nodes alive for as long as a script holds the
  // object.
  DialogPartObj(std::shared_ptr<Host> h, std::shared_ptr<DialogNode> root,
                std::shared_ptr<DialogNode> node)
      : Obj(std::move(h)), root_(std::move(root)), node_(std::move(node)) {}
  std::u16string typeName() override { return fromUtf8(namesOf(node_->kind).type); }
  // invoke() calls this before running a handler. The flag is read from the root alone, so once it
  // is set there, objects for parts at any depth of that dialog fail too.
  void checkLive() const {
    if (root_->destroyed) misuse("the dialog has been destroyed");
  }
  // Not static, unlike the tables of the collections: the answer depends on the kind of this
  // object's node.
  const std::vector<Def<DialogPartObj>>& table() const;
  std::shared_ptr<DialogNode> root_, node_;
};

/// The children of one kind of a dialog part, or the host's dialogs (parent null).
class DialogCollectionObj final : public Obj<DialogCollectionObj> {
 public:
  DialogCollectionObj(std::shared_ptr<Host> h, std::shared_ptr<DialogNode> root,
                      std::shared_ptr<DialogNode> parent, NodeKind kind)
      : Obj(std::move(h)), root_(std::move(root)), parent_(std::move(parent)), kind_(kind) {}
  std::u16string typeName() override { return fromUtf8(namesOf(kind_).collection); }
  // The host's own collection of dialogs has no root, so there is nothing that could have been
  // destroyed.
  void checkLive() const {
    if (root_ && root_->destroyed) misuse("the dialog has been destroyed");
  }
  // Gathered afresh on each call, so parts added later show up. Positions count within one kind:
  // with children row, static text, row, the second item of DialogRows is the third child.
  std::vector<std::shared_ptr<DialogNode>> items() const {
    if (!parent_) return host().dialogs();
    std::vector<std::shared_ptr<DialogNode>> v;
    for (const auto& c : parent_->children)
      if (c->kind == kind_) v.push_back(c);
    return v;
  }
  // Without a root the collection is the host's list of dialogs, so the element is a dialog and
  // becomes its own root. Otherwise the root is handed down, which keeps checkLive() working for
  // nested parts.
  Variant wrap(const std::shared_ptr<DialogNode>& n) const {
    return obj<DialogPartObj>(hostPtr(), root_ ? root_ : n, n);
  }
  static const std::vector<Def<DialogCollectionObj>>& table() {
    using S = DialogCollectionObj;
    static const auto t = collectionMembers<S>({
        {"Add", 0,
         [](S& s, Args a, int) {
           argCount(a, 0, 0);
           auto n = std::make_shared<DialogNode>();
           // A new part takes the kind of the collection it is added to, which is what lets
           // items() find it again.
           n->kind = s.kind_;
           if (s.parent_)
             s.parent_->children.push_back(n);
           else
             s.host().addDialog(n);
           // The tree and the returned object share the node, so a label or name written through
           // the object lands in the tree.
           return s.wrap(n);
         },
         nullptr},
    });
    return t;
  }
  std::size_t count() const { return items().size(); }
  // Item(n) has already passed resolveItem() with count(), so `i` is within the list built here.
  Variant item(std::size_t i) const { return wrap(items()[i]); }
  std::shared_ptr<DialogNode> root_, parent_;
  NodeKind kind_;
};

// Defined after both classes because the handler for child collections creates a
// DialogCollectionObj, which has to be a complete type by then.
const std::vector<Def<DialogPartObj>>& DialogPartObj::table() const {
  using S = DialogPartObj;
  // The parts a part holds, one collection a kind.
  constexpr auto children = [](S& s, Args a, int kind) {
    argCount(a, 0, 0);
    return obj<DialogCollectionObj>(s.hostPtr(), s.root_, s.node_, static_cast<NodeKind>(kind));
  };
  // The kind is kept as the tag, so one handler opens any child collection: for DialogRows it
  // receives NodeKind::Row back as an int.
  auto part = [&](NodeKind k) {
    return Def<S>{namesOf(k).collection, 0, children, nullptr, static_cast<int>(k)};
  };
  // These entries are copied into the lists below, so they have to be initialised before them.
  static const Def<S> columns = part(NodeKind::Column);
  static const Def<S> rows = part(NodeKind::Row);
  static const Def<S> statics = part(NodeKind::StaticText);
  static const Def<S> groups = part(NodeKind::RadioGroup);
  static const Def<S> buttons = part(NodeKind::RadioButton);
  static const Def<S> label{
      "StaticLabel", 0,
      [](S& s, Args a, int) {
        argCount(a, 0, 0);
        return Variant(s.node_->label);
      },
      [](S& s, const Variant& v, int) { s.node_->label = argText(v, "StaticLabel"); }};
  static const std::vector<Def<S>> dialog = {
      {"Name", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant(s.node_->name);
       },
       [](S& s, const Variant& v, int) { s.node_->name = argText(v, "Name"); }},
      columns,
      {"Show", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant::boolean(s.host().showDialog(*s.node_));
       },
       nullptr},
      {"Destroy", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         s.host().destroyDialog(s.node_);
         return Variant();
       },
       nullptr},
  };
  static const std::vector<Def<S>> column = {rows, statics, groups, columns};
  static const std::vector<Def<S>> row = {columns, statics, groups};
  static const std::vector<Def<S>> staticText = {label};
  static const std::vector<Def<S>> group = {
      buttons,
      {"SelectedButton", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         int sel = s.node_->selectedButton;
         // A negative value means that no button was chosen by index, so the answer comes from the
         // CheckedState flags. The loop does not stop at the first hit: flags false, true, true
         // give 2. With no flag set the answer is 0.
         if (sel < 0) {
           sel = 0;
           for (std::size_t i = 0; i < s.node_->children.size(); ++i)
             if (s.node_->children[i]->checked) sel = static_cast<int>(i);
         }
         return Variant::i32(sel);
       },
       [](S& s, const Variant& v, int) {
         int n = argInteger(v, "SelectedButton");
         // Indices here start at 0, unlike Item(n), which starts at 1: a group of three accepts 0
         // to 2. An empty group refuses any value, so buttons must be added before one is
         // selected.
         if (n < 0 || n >= static_cast<int>(s.node_->children.size()))
           misuse("button " + std::to_string(n) + " does not exist");
         // The buttons' `checked` flags stay as they are. From here on the stored index takes
         // precedence over them when SelectedButton is read.
         s.node_->selectedButton = n;
       }},
  };
  static const std::vector<Def<S>> button = {
      label,
      {"CheckedState", 0,
       [](S& s, Args a, int) {
         argCount(a, 0, 0);
         return Variant::boolean(s.node_->checked);
       },
       [](S& s, const Variant& v, int) { s.node_->checked = argBool(v, "CheckedState"); }},
  };
  switch (node_->kind) {
    case NodeKind::Dialog:
      return dialog;
    case NodeKind::Column:
      return column;
    case NodeKind::Row:
      return row;
    case NodeKind::StaticText:
      return staticText;
    case NodeKind::RadioGroup:
      return group;
    case NodeKind::RadioButton:
      return button;
  }
  // Reached only if `kind` holds a value outside the six enumerators; it gives the function a
  // result on that path.
  return staticText;
}

}  // namespace

// A null root and a null parent mark the collection as the host's list of dialogs; items(), wrap()
// and Add all branch on this.
Variant dialogsObject(const std::shared_ptr<Host>& h) {
  return obj<DialogCollectionObj>(h, nullptr, nullptr, NodeKind::Dialog);
}

}  // namespace host::embedded::automation
