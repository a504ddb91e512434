/*
 * Sorts calls that have no resolved target into standard-library, external and still unresolved
 * ones by asking name tables about the called name and its qualifier. The tables come first: word
 * lists are cut into sets, import records become alias maps, and the project's names are gathered
 * per file and merged into hash shards. classify_call and CallClassifier both end in decide, which
 * splits the name and runs an ordered chain of tests where the first match wins. The name sets and
 * the classifier's tables hold views, so the list texts and import maps must outlive them.
 */
#include "core/external.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/names.h"

namespace vux {

namespace {

bool is_known(KnownNameView known, std::string_view text) { return known.contains(text); }

// Membership in any form of a name set, with the first-segment rule of
// in_name_set.
template <class Names>
bool in_names(std::string_view name, const Names& set) {
  if (set.empty()) return false;
  if (set.contains(name)) return true;
  auto dot = name.find('.');
  return dot != std::string_view::npos && set.contains(name.substr(0, dot));
}

// A missing map and a missing key give the same answer, so decide needs no test of its own for
// absent import tables. The view points into the map's own string.
std::optional<std::string_view> find_text(const TextMap* map, std::string_view key) {
  if (map == nullptr) return std::nullopt;
  auto it = map->find(key);
  if (it == map->end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> find_text(const TextTable<std::string_view, WordHash>* map, std::string_view key) {
  if (map == nullptr) return std::nullopt;
  const std::string_view* value = map->find(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

struct QualifiedCall {
  std::string_view qualifier;  // empty: none
  std::string_view member;
};

// A receiver hint wins, and the name is then taken whole as the member, dots included. Without a
// hint, "os.path.join" is cut at its last dot into "os.path" and "join".
QualifiedCall split_call(std::string_view name, std::string_view receiver_hint) {
  if (!receiver_hint.empty()) return {receiver_hint, name};
  auto pos = name.find_last_of(".:");
  // A separator at either end would leave one side empty, so ".foo" and "foo." stay whole and take
  // the unqualified path in decide.
  if (pos != std::string_view::npos && pos != 0 && pos + 1 != name.size()) {
    return {name.substr(0, pos), name.substr(pos + 1)};
  }
  return {{}, name};
}

}  // namespace

NameSet name_set_from_lines(std::string_view text) {
  NameSet names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) names.insert(line);
    // For a last line without a line feed this steps one past the end, which stops the loop:
    // "os\nsys" starts lines at 0 and 3, then start is 7 with a size of 6.
    start = end + 1;
  }
  return names;
}

StdlibNames StdlibNames::from_lists(std::string_view list, std::string_view shared) {
  NameSet names = name_set_from_lines(list);
  if (!shared.empty()) names.merge(name_set_from_lines(shared));
  // The look-ups here ask only whether a key is present, so the value 0 carries nothing. The index
  // has to be filled before `names` is moved into the result.
  TextTable<char, WordHash> index(names.size());
  for (std::string_view name : names) index.try_emplace(name, 0);
  return StdlibNames{std::move(names), std::move(index)};
}

bool in_name_set(std::string_view name, const NameSet& set) { return in_names(name, set); }

ImportAliases build_import_aliases(const FileFacts& facts) {
  ImportAliases out;
  for (const auto& rec : facts.imports) {
    if (rec.kind == ImportKind::Import) {
      std::string_view target = trim_unicode(rec.target);
      if (target.empty()) continue;
      // An alias of nothing but white space binds no name of its own; the
      // import then binds its first segment, as an import without alias does.
      std::string_view key = trim_unicode(rec.alias);
      // "os.path" without an alias binds "os" to "os.path"; with the alias "p" it binds "p"
      // instead. A target without a dot is its own key, since substr then takes the whole text.
      if (key.empty()) key = target.substr(0, target.find('.'));
      // A later import of the same local name replaces the earlier one: "a.b" followed by "a.c",
      // both without alias, leaves "a" bound to "a.c".
      out.module_aliases.insert_or_assign(std::string(key), std::string(target));
    } else if (rec.kind == ImportKind::FromImport) {
      std::string_view target = trim_unicode(rec.target);
      if (target.empty()) continue;
      // In a from-import record this field holds the whole comma-separated list of imported names,
      // not a single alias.
      std::string_view names = rec.alias;
      size_t start = 0;
      // An empty list or a trailing comma gives one more round with an empty piece, which is
      // skipped; start then lies past the size and the loop ends.
      while (start <= names.size()) {
        size_t end = names.find(',', start);
        if (end == std::string_view::npos) end = names.size();
        std::string_view piece = trim_unicode(names.substr(start, end - start));
        // This must come before the `continue`s below, or a blank piece would be cut again for
        // ever.
        start = end + 1;
        if (piece.empty()) continue;
        // "join as j" is stored under "j", the name that calls in the file use; "join" itself is
        // not recorded.
        if (auto as = piece.find(" as "); as != std::string_view::npos) {
          piece = trim_unicode(piece.substr(as + 4));
          if (piece.empty()) continue;
        }
        if (piece == "*") continue;
        out.imported_names.insert_or_assign(std::string(piece), std::string(target));
      }
    }
  }
  return out;
}

KnownNames::Part KnownNames::part_of(const FileFacts& file) {
  // These views point into `file`; the text is copied into the part before returning, so a Part
  // does not depend on the facts it came from.
  std::vector<std::pair<uint64_t, std::string_view>> names;
  for_each_class_like_name(file, [&](std::string_view name) {
    names.emplace_back(word_hash(name), name);
  });
  // Ordering by hash and then by text does two jobs: equal names become neighbours for unique, and
  // the names of one shard lie together, which the merging constructor looks for.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  Part part;
  size_t bytes = 0;
  for (const auto& [hash, name] : names) bytes += name.size();
  part.text.reserve(bytes);
  part.names.reserve(names.size());
  for (const auto& [hash, name] : names) {
    // Offsets are 32 bits wide and kEmpty marks a free slot, so a real offset must stay below it.
    if (part.text.size() + name.size() >= kEmpty) panic("one file's names exceed 4 GiB");
    part.names.push_back(Entry{hash, static_cast<uint32_t>(part.text.size()), static_cast<uint32_t>(name.size())});
    part.text.append(name);
  }
  return part;
}

// Works in three steps: find each shard's range in each part, add up how many names a shard can
// receive, then fill the shards. A task writes only the elements of its own index (bounds[p],
// in_shard_order[p], shards_[s], sizes[s]), which is what lets for_each run tasks at once.
KnownNames::KnownNames(const std::vector<Part>& parts, const ForEach& for_each) {
  constexpr size_t kShards = size_t{1} << kShardBits;
  auto run = [&](size_t n, const std::function<void(size_t)>& fn) {
    if (for_each) {
      for_each(n, fn);
    } else {
      for (size_t i = 0; i < n; ++i) fn(i);
    }
  };
  // Where each shard's names start in each part. part_of sorts a part's
  // names by hash, and the shard is the hash's top bits, so one shard's
  // names lie together and a shard's fill reads only its own range of each
  // part. A part in any other order is read whole by every shard.
  using Bounds = std::array<uint32_t, kShards + 1>;
  std::vector<Bounds> bounds(parts.size());
  // Bytes rather than bool, because vector<bool> packs neighbouring flags into one word that
  // parallel tasks would then share.
  std::vector<uint8_t> in_shard_order(parts.size(), 0);
  run(parts.size(), [&](size_t p) {
    const std::vector<Entry>& names = parts[p].names;
    if (names.size() >= kEmpty) panic("one file's names exceed 4 GiB");
    auto by_shard = [](const Entry& a, const Entry& b) { return shard_of(a.hash) < shard_of(b.hash); };
    if (!std::is_sorted(names.begin(), names.end(), by_shard)) return;
    in_shard_order[p] = 1;
    size_t i = 0;
    // bounds[p][s] is the index of the first name whose shard is at least s, and the extra last
    // element is the name count. Names in shards 0, 0, 2 give 0, 2, 2, 3, 3 and so on, so shard 1
    // gets the empty range from 2 to 2.
    for (size_t s = 0; s <= kShards; ++s) {
      while (i < names.size() && shard_of(names[i].hash) < s) ++i;
      bounds[p][s] = static_cast<uint32_t>(i);
    }
  });
  // An upper bound, since a name that occurs in several parts is counted once for each.
  std::vector<size_t> at_most(kShards, 0);
  for (size_t p = 0; p < parts.size(); ++p) {
    if (in_shard_order[p]) {
      for (size_t s = 0; s < kShards; ++s) at_most[s] += bounds[p][s + 1] - bounds[p][s];
    } else {
      for (const Entry& entry : parts[p].names) ++at_most[shard_of(entry.hash)];
    }
  }
  shards_.resize(kShards);
  std::vector<size_t> sizes(kShards, 0);
  run(kShards, [&](size_t s) {
    Shard& shard = shards_[s];
    // The length must be a power of two for the mask in find_slot, and at least twice the names so
    // that a free slot remains to end a probe. With 20 names it grows from 16 to 64.
    size_t slots = 16;
    while (slots < 2 * at_most[s]) slots *= 2;
    shard.slots.resize(slots);
    for (size_t p = 0; p < parts.size(); ++p) {
      const Part& part = parts[p];
      const size_t begin = in_shard_order[p] ? bounds[p][s] : 0;
      const size_t end = in_shard_order[p] ? bounds[p][s + 1] : part.names.size();
      for (size_t k = begin; k < end; ++k) {
        const Entry& entry = part.names[k];
        // Matters for a part that is not in shard order, where the range above covers all its
        // names.
        if (shard_of(entry.hash) != s) continue;
        std::string_view name = std::string_view(part.text).substr(entry.offset, entry.length);
        Entry& slot = shard.slots[shard.find_slot(name, entry.hash)];
        // An earlier part already brought this name, so its text is not stored again.
        if (slot.offset != kEmpty) continue;
        if (shard.text.size() + name.size() >= kEmpty) panic("the project's names exceed 4 GiB");
        // The entry's old offset pointed into the part's text; the new one is the shard text's
        // size just before the name is appended.
        slot = Entry{entry.hash, static_cast<uint32_t>(shard.text.size()), entry.length};
        shard.text.append(name);
        ++sizes[s];
      }
    }
  });
  // Summed after the tasks are done, because a shared total would be written by several of them at
  // once.
  for (size_t n : sizes) size_ += n;
}

KnownNames::KnownNames(const std::vector<FileFacts>& files) {
  std::vector<Part> parts;
  parts.reserve(files.size());
  for (const auto& file : files) parts.push_back(part_of(file));
  *this = KnownNames(parts);
}

// Linear probing from the low bits of the hash. The top bits have already picked the shard and are
// alike for all its names. Hash and length are compared first, so the text is read only for a
// likely match. Needs a non-empty slot array with at least one free slot.
size_t KnownNames::Shard::find_slot(std::string_view name, uint64_t hash) const {
  const size_t mask = slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry& slot = slots[i];
    if (slot.offset == kEmpty) return i;
    if (slot.hash == hash && slot.length == name.size() &&
        std::string_view(text).substr(slot.offset, slot.length) == name)
      return i;
  }
}

bool KnownNames::contains(std::string_view name) const {
  // A default-constructed table has no shards, so this return has to come before shards_ is
  // indexed.
  if (size_ == 0) return false;
  const uint64_t hash = word_hash(name);
  const Shard& shard = shards_[shard_of(hash)];
  return shard.slots[shard.find_slot(name, hash)].offset != kEmpty;
}

bool KnownNameView::contains(std::string_view name) const {
  if (table_ != nullptr) return table_->contains(name);
  // StringSet has no heterogeneous look-up; skip the copy when it cannot match.
  return !set_->empty() && set_->count(std::string(name)) > 0;
}

namespace {

// The decision for one call over either form of the tables: `stdlib` is a
// NameSet or TextTable<char>, `modules` and `imported` TextMaps or
// TextTable<std::string_view>s (nullptr: none).
template <class Names, class Map>
CallClass decide(std::string_view name, std::string_view receiver_hint, KnownNameView known,
                 const Names* stdlib, const Map* modules, const Map* imported,
                 std::span<const std::string_view> self_receivers = {}) {
  auto [qualifier, member] = split_call(name, receiver_hint);
  auto stdlib_module = [&](std::string_view text) { return stdlib != nullptr && in_names(text, *stdlib); };
  auto maps_to_stdlib = [&](const Map* map, std::string_view key) {
    std::optional<std::string_view> value = find_text(map, key);
    return value && stdlib_module(*value);
  };

  if (qualifier.empty()) {
    bool member_known = is_known(known, member);
    // A project function hides a builtin of the same name. The import test after it ignores
    // `known`: a name imported from a standard module counts as Stdlib even if the project also
    // defines it.
    if (stdlib != nullptr && stdlib->contains(member) && !member_known) return CallClass::Stdlib;
    if (maps_to_stdlib(imported, member)) return CallClass::Stdlib;
    return member_known ? CallClass::Unresolved : CallClass::External;
  }
  // For a call on the method's own object only the project's names count; the standard tables are
  // not asked.
  if (is_self_qualifier(qualifier) ||
      std::find(self_receivers.begin(), self_receivers.end(), qualifier) != self_receivers.end()) {
    return is_known(known, member) ? CallClass::Unresolved : CallClass::External;
  }
  // Both halves must be project names. A known method name on an unknown qualifier goes on to the
  // tests below and ends as Stdlib or External, never Unresolved.
  if (is_known(known, member) && is_known(known, qualifier)) {
    // A project name shadows a standard module of the same name; only an
    // explicit import of a standard module says otherwise.
    return maps_to_stdlib(modules, qualifier) ? CallClass::Stdlib : CallClass::Unresolved;
  }
  if (stdlib_module(qualifier)) return CallClass::Stdlib;
  if (maps_to_stdlib(modules, qualifier)) return CallClass::Stdlib;
  // The bare member of a qualified call is tried only when there are no project names at all.
  if (stdlib != nullptr && known.empty() && stdlib->contains(member)) return CallClass::Stdlib;
  return CallClass::External;
}

// The table's values are views of the map's strings, so the map must outlive it unchanged.
TextTable<std::string_view, WordHash> text_table_of(const TextMap& map) {
  TextTable<std::string_view, WordHash> table(map.size());
  for (const auto& [key, value] : map) table.try_emplace(key, value);
  return table;
}

}  // namespace

CallClass classify_call(std::string_view name, std::string_view receiver_hint, KnownNameView known,
                        const NameSet* stdlib, const ImportAliases* aliases) {
  const TextMap* modules = aliases ? &aliases->module_aliases : nullptr;
  const TextMap* imported = aliases ? &aliases->imported_names : nullptr;
  // Passes no extra self receivers, so only is_self_qualifier recognises a call on the own object
  // here.
  return decide(name, receiver_hint, known, stdlib, modules, imported);
}

CallClassifier::CallClassifier(KnownNameView known, const StdlibNames* stdlib, const ImportAliases* aliases,
                               std::span<const std::string_view> self_receivers)
    : known_(known), stdlib_(stdlib ? &stdlib->index : nullptr), self_receivers_(self_receivers) {
  // Without aliases both tables stay empty, and classify still passes their addresses rather than
  // null.
  if (aliases != nullptr) {
    modules_ = text_table_of(aliases->module_aliases);
    imported_ = text_table_of(aliases->imported_names);
  }
}

CallClass CallClassifier::classify(std::string_view name, std::string_view receiver_hint) const {
  return decide(name, receiver_hint, known_, stdlib_, &modules_, &imported_, self_receivers_);
}

namespace {
constexpr StaticTextBlock kStdlibScreen = static_text("stdlib");
constexpr StaticTextBlock kExternalScreen = static_text("external");
}  // namespace

std::optional<CompactText> screen_text(CallClass c) {
  switch (c) {
    case CallClass::Stdlib:
      return CompactText::shared(kStdlibScreen);
    case CallClass::External:
      return CompactText::shared(kExternalScreen);
    case CallClass::Unresolved:
      break;
  }
  return std::nullopt;
}

ExternalSplit classify_external_calls(std::vector<AuditUnresolvedCall> records, KnownNameView known,
                                      const StdlibNames* stdlib_names, const ImportAliasMap* aliases) {
  const NameSet* stdlib = stdlib_names ? &stdlib_names->names : nullptr;
  ExternalSplit out;
  for (auto& rec : records) {
    const ImportAliases* file_aliases = nullptr;
    if (aliases != nullptr) {
      if (auto it = aliases->find(rec.file); it != aliases->end()) file_aliases = &it->second;
    }
    // The call is classified before a branch moves the record away; for the same reason the screen
    // text is set ahead of each move.
    switch (classify_call(rec.name, rec.receiver_hint, known, stdlib, file_aliases)) {
      case CallClass::Unresolved:
        out.unresolved.push_back(std::move(rec));
        break;
      case CallClass::Stdlib:
        rec.name_screen_applied = screen_text(CallClass::Stdlib);
        out.stdlib.push_back(std::move(rec));
        break;
      case CallClass::External:
        rec.name_screen_applied = screen_text(CallClass::External);
        out.external.push_back(std::move(rec));
        break;
    }
  }
  return out;
}

}  // namespace vux
