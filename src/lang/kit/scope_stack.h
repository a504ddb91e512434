// The scopes around a walk's position, and the qualified names they give
// what is defined there: the kit's one scope stack, for the rule walker and
// the hand-written walkers alike.
//
// A qualified name is the root (a package or module name known before the
// walk), then the names of the open scopes, outermost first, then the name,
// joined by the language's joiner (`root_joiner` after the root). Without a
// root and named scopes it is the bare name. A scope that opens with a name
// adds it even when the name is empty (a walker whose first scope is its
// module path keeps that path's joiner); an unnamed scope (a section) adds
// nothing and closes like any other. Each scope may carry a tag, what the
// walker makes of it (a class, a function, an impl block).
//
// The joined path is kept as scopes open and close, so qualifying a name
// costs the name's length, not the depth. Nothing here fails or throws;
// closing a scope when none is open does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vux {

template <class Tag = uint8_t>
class ScopeStack {
 public:
  explicit ScopeStack(std::string_view joiner, std::string_view root = {}, std::string_view root_joiner = {})
      : joiner_(joiner), root_joiner_(root_joiner.empty() ? joiner : root_joiner), root_(root), path_(root) {}

  // Opens a scope that qualifies what lies inside with `name`.
  void push(std::string_view name, Tag tag = Tag{}) {
    Entry& entry = entries_.emplace_back(Entry{path_.size(), 0, true, tag});
    if (named_ > 0) path_.append(joiner_);
    else if (!root_.empty()) path_.append(root_joiner_);
    entry.name_at = path_.size();
    path_.append(name);
    ++named_;
  }

  // Opens a scope that qualifies nothing.
  void push_unnamed(Tag tag = Tag{}) { entries_.push_back(Entry{path_.size(), path_.size(), false, tag}); }

  // Closes the innermost scope.
  void pop() {
    if (entries_.empty()) return;
    path_.resize(entries_.back().before);
    if (entries_.back().named) --named_;
    entries_.pop_back();
  }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // The open scopes that have a name.
  size_t named() const { return named_; }
  // The innermost scope's tag; a default tag when none is open.
  Tag tag() const { return entries_.empty() ? Tag{} : entries_.back().tag; }
  // The innermost scope's name; empty when it has none or none is open.
  std::string_view back() const {
    if (entries_.empty() || !entries_.back().named) return {};
    return std::string_view(path_).substr(entries_.back().name_at);
  }

  // The root and the names of the open scopes, joined.
  const std::string& path() const { return path_; }

  // `name` qualified by the root and the open scopes.
  std::string qualify(std::string_view name) const {
    if (named_ == 0 && root_.empty()) return std::string(name);
    std::string_view joiner = named_ > 0 ? joiner_ : root_joiner_;
    std::string out;
    out.reserve(path_.size() + joiner.size() + name.size());
    out.append(path_);
    out.append(joiner);
    out.append(name);
    return out;
  }

  // Puts `root` in place of the root, under the scopes open now.
  void set_root(std::string_view root) {
    std::vector<std::pair<std::string, Entry>> open;
    open.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t end = i + 1 < entries_.size() ? entries_[i + 1].before : path_.size();
      const Entry& entry = entries_[i];
      open.emplace_back(entry.named ? path_.substr(entry.name_at, end - entry.name_at) : std::string(), entry);
    }
    root_.assign(root);
    path_.assign(root);
    entries_.clear();
    named_ = 0;
    for (const auto& [name, entry] : open) {
      if (entry.named) push(name, entry.tag);
      else push_unnamed(entry.tag);
    }
  }

 private:
  struct Entry {
    size_t before;   // the path's size before the scope opened
    size_t name_at;  // where its name starts in the path
    bool named;
    Tag tag;
  };

  std::string_view joiner_, root_joiner_;
  std::string root_;
  std::string path_;
  std::vector<Entry> entries_;
  size_t named_ = 0;
};

}  // namespace vux
