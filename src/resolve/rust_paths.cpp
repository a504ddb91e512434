#include "resolve/rust_paths.h"

namespace vux {

namespace {


std::string join_path(const std::vector<std::string_view>& pieces, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += "::";
    out += pieces[i];
  }
  return out;
}

std::string super_rule(std::string_view path, std::string_view module) {
  std::vector<std::string_view> segments;
  for (std::string_view piece : split_path(module))
    if (!piece.empty()) segments.push_back(piece);
  constexpr std::string_view kSuper = "super::";
  while (path.starts_with(kSuper)) {
    path.remove_prefix(kSuper.size());
    if (!segments.empty()) segments.pop_back();
  }
  if (path == "super") {
    if (!segments.empty()) segments.pop_back();
    path = {};
  }
  std::string base = join_path(segments, segments.size());
  if (!base.empty() && !path.empty()) return base + "::" + std::string(path);
  if (!base.empty()) return base;
  return std::string(path);
}

}  // namespace

std::vector<std::string_view> split_path(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t cut = text.find("::", start);
    if (cut == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, cut - start));
    start = cut + 2;
  }
}

std::string common_module_prefix(const std::vector<CallableFact>& callables, std::string_view crate) {
  std::vector<std::string_view> prefix;
  bool first = true;
  for (const CallableFact& c : callables) {
    std::vector<std::string_view> pieces = split_path(c.qualified_name);
    pieces.pop_back();
    if (first) {
      prefix = std::move(pieces);
      first = false;
      continue;
    }
    size_t shared = 0;
    while (shared < prefix.size() && shared < pieces.size() && prefix[shared] == pieces[shared]) ++shared;
    prefix.resize(shared);
  }
  if (prefix.empty()) return std::string(crate);
  return join_path(prefix, prefix.size());
}

std::string absolutize_use_path(std::string_view path, std::string_view crate, std::string_view module) {
  if (path.empty()) return {};
  if (path == "self") return std::string(module);
  if (path == "crate") return std::string(crate);
  if (path == "super" || path.starts_with("super::")) return super_rule(path, module);
  if (path.starts_with("self::")) {
    std::string_view rest = path.substr(6);
    if (module.empty()) return std::string(rest);
    return std::string(module) + "::" + std::string(rest);
  }
  if (path.starts_with("crate::")) return std::string(crate) + "::" + std::string(path.substr(7));
  return std::string(path);
}

std::string rust_crate_name(const FileFacts& file) {
  for (const ImportRecord& imp : file.imports)
    if (imp.kind == ImportKind::CrateRoot) return imp.target;
  if (!file.callables.empty()) {
    std::string_view qn = file.callables.front().qualified_name;
    return std::string(qn.substr(0, qn.find("::")));
  }
  return "crate";
}

std::optional<std::string> resolve_relative_path(std::string_view segment, std::string_view caller) {
  std::vector<std::string_view> pieces = split_path(caller);
  if (segment == "self" && pieces.size() >= 2) return join_path(pieces, pieces.size() - 1);
  if (segment == "super" && pieces.size() >= 3) return join_path(pieces, pieces.size() - 2);
  if (segment == "crate" && !pieces.empty()) return std::string(pieces.front());
  return std::nullopt;
}

}  // namespace vux
