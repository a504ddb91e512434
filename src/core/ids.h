// Callable and file identifiers: 52-bit values drawn from a BLAKE3
// extendable output over a domain and the item's key parts.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <blake3.h>

namespace vux {

struct CallableId {
  uint64_t value = 0;
  friend bool operator==(CallableId, CallableId) = default;
  friend auto operator<=>(CallableId, CallableId) = default;
};

struct FileId {
  uint64_t value = 0;
  friend bool operator==(FileId, FileId) = default;
  friend auto operator<=>(FileId, FileId) = default;
};

struct IdHash {
  // Ids are already uniformly spread hash output; mixing once more keeps
  // hand-made small ids (tests, replays) from clustering.
  size_t operator()(uint64_t v) const noexcept {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<size_t>(v);
  }
  size_t operator()(CallableId id) const noexcept { return (*this)(id.value); }
  size_t operator()(FileId id) const noexcept { return (*this)(id.value); }
};

// Lower-case base 36, most significant digit first, no leading zeros.
std::string to_base36(uint64_t value);

std::string format_callable_id(CallableId id);  // "C" + base 36
std::string format_file_id(FileId id);          // "F" + base 36

// Parse failures return nullopt; the caller reports the whole input text.
std::optional<CallableId> parse_callable_id(std::string_view text);
std::optional<FileId> parse_file_id(std::string_view text);

// One input path as the user gave it, with the label that prefixes the keys
// of the files below it (empty with a single input).
struct InputRoot {
  std::string path;
  std::string label;
};

// The run's roots in the order given, with an index from each root's path
// components to the first root that has them: a file's root is found with
// one lookup per component of its path, not a pass over every root (a run
// can be given a hundred thousand files one by one).
class InputRoots {
 public:
  InputRoots() = default;
  InputRoots(std::vector<InputRoot> roots);  // NOLINT: a plain list converts

  size_t size() const { return roots_.size(); }
  bool empty() const { return roots_.empty(); }
  const InputRoot& operator[](size_t i) const { return roots_[i]; }
  std::vector<InputRoot>::const_iterator begin() const { return roots_.begin(); }
  std::vector<InputRoot>::const_iterator end() const { return roots_.end(); }

  // The first root whose components begin `path`'s; null when none does.
  const InputRoot* first_containing(std::string_view path) const;

 private:
  std::vector<InputRoot> roots_;
  // Components joined by NUL, which no path holds -> first root's index.
  std::unordered_map<std::string, size_t> first_by_components_;
};

// Builds the run's roots: one unlabelled root for a single input, otherwise
// one per input labelled with its directory's final name and "/".
InputRoots make_input_roots(const std::vector<std::string>& inputs);

// A file's key: its path relative to the first root that contains it,
// component by component, under that root's label (the path's own text,
// invalid UTF-8 replaced, when no root does); and where, in it, the part
// below the input root starts. The rules that read a file's place in the
// tree read only that part, the same for every spelling of the input: a
// file given itself as one of several inputs is keyed under the name of
// its directory, which lies above the input.
struct TreeKey {
  std::string key;
  size_t below_root = 0;
  std::string_view in_tree() const { return std::string_view(key).substr(below_root); }
};
TreeKey tree_key(std::string_view path, const InputRoots& roots);

// The key alone (what a file's id is drawn from).
std::string relative_file_key(std::string_view path, const InputRoots& roots);

// A file's key below its input root; its path as given when no roots are
// known.
std::string key_in_tree(std::string_view path, const InputRoots* roots);

// The same as an import's module path is matched against it: valid UTF-8,
// ASCII-lowercased.
std::string lowered_key_in_tree(std::string_view path, const InputRoots* roots);

// Hasher input: the domain text, NUL, then the key parts separated by NUL.
class IdHasher {
 public:
  explicit IdHasher(std::string_view domain);
  // The domain and the parts, read in one go (the same input as part() by part()).
  IdHasher(std::string_view domain, std::span<const std::string_view> parts);
  void part(std::string_view bytes);
  const blake3_hasher& state() const { return hasher_; }

 private:
  blake3_hasher hasher_;
  bool first_part_ = true;
};

// The start of a key's output stream, which names the key: the same key
// parts give the same stream, and two keys sharing 256 bits of BLAKE3
// output do not happen.
struct StreamName {
  std::array<uint64_t, 4> words{};
  friend bool operator==(const StreamName&, const StreamName&) = default;
};
struct StreamNameHash {
  size_t operator()(const StreamName& n) const noexcept { return static_cast<size_t>(n.words[0]); }
};

// The ids handed out so far. Open addressing in one array: a run inserts
// one id per callable and file, and a node-based set spent more on
// allocating nodes than on hashing.
//
// The set also remembers, for each key whose first candidate was taken,
// how far allocate_stable_id has read that key's stream. Every candidate
// before that point is in the set, and ids are never removed, so the next
// allocation for the key may start there: the k-th repeat of a key costs
// one candidate, not k. Keys that got their first candidate never appear.
class UsedIdSet {
 public:
  // `for_each(n, fn)` calls fn(i) for every i in [0, n), in any order or at
  // once; none: one after another.
  using ForEach = std::function<void(size_t, const std::function<void(size_t)>&)>;

  // `second` is true when `id` was not in the set yet.
  std::pair<uint64_t, bool> insert(uint64_t id) {
    if (id == kFree) {
      bool added = !holds_free_value_;
      holds_free_value_ = true;
      size_ += added;
      return {id, added};
    }
    if (2 * (size_ + 1) > slots_.size()) grow(std::max<size_t>(16, 2 * slots_.size()));
    uint64_t& slot = slots_[probe(id)];
    if (slot == id) return {id, false};
    slot = id;
    ++size_;
    return {id, true};
  }
  size_t count(uint64_t id) const {
    if (id == kFree) return holds_free_value_;
    return !slots_.empty() && slots_[probe(id)] == id;
  }
  size_t size() const { return size_; }
  void reserve(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) grow(slots);
  }

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};

  // The slot holding `id`, or the free one where it would go; the array
  // is never more than half full.
  size_t probe(uint64_t id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = IdHash{}(id) & mask;; i = (i + 1) & mask)
      if (slots_[i] == id || slots_[i] == kFree) return i;
  }
  void grow(size_t slots) {
    std::vector<uint64_t> old = std::exchange(slots_, std::vector<uint64_t>(slots, kFree));
    for (uint64_t id : old)
      if (id != kFree) slots_[probe(id)] = id;
  }

  friend uint64_t allocate_stable_id(const IdHasher& hasher, UsedIdSet& used);
  friend void allocate_stable_ids(std::vector<uint64_t>& ids, UsedIdSet& used,
                                  const std::function<IdHasher(size_t)>& hasher_of, const ForEach& for_each);

  // Adds `id` while other threads add theirs, in an array with room for
  // all of them; true when it was not there yet. The free marker and the
  // size are the caller's.
  bool insert_shared(uint64_t id);

  std::vector<uint64_t> slots_;
  size_t size_ = 0;
  bool holds_free_value_ = false;  // the one id the array cannot hold
  // Stream → index of the first candidate not yet read.
  std::unordered_map<StreamName, uint64_t, StreamNameHash> stream_ends_;
};

// Reads 7-byte little-endian candidates (low 52 bits) from the hasher's
// output stream until one is free; adds it to `used` and returns it. The
// result is that of reading from the stream's start every time; repeats of
// a key resume where the previous allocation for it stopped.
uint64_t allocate_stable_id(const IdHasher& hasher, UsedIdSet& used);

// Hands out, for the keys 0 .. n-1 taken in order, the ids that calls of
// allocate_stable_id one after another would, and leaves the set as they
// would. `ids[i]` holds key i's first candidate (first_stable_candidate) on
// entry and its id on return; `hasher_of(i)` is asked only for keys whose
// first candidate is taken. The candidates are looked up and added side by
// side on `for_each`; only the keys that must read on in their streams are
// settled one by one, in order.
void allocate_stable_ids(std::vector<uint64_t>& ids, UsedIdSet& used,
                         const std::function<IdHasher(size_t)>& hasher_of, const UsedIdSet::ForEach& for_each = {});

// The first candidate of the hasher's stream: what allocate_stable_id hands
// out unless that value is already used. Lets callers hash in parallel and
// allocate in order.
uint64_t first_stable_candidate(const IdHasher& hasher);

struct StableIdAllocator {
  UsedIdSet file_ids;
  UsedIdSet callable_ids;
};

// The hasher of a file id key: "file" and the file's key.
IdHasher file_id_hasher(std::string_view file_key);

FileId file_id_for_key(StableIdAllocator& alloc, std::string_view file_key);

// The hasher of a callable id key: "callable" and the five parts.
IdHasher callable_id_hasher(std::string_view language, std::string_view file_key,
                            std::optional<std::string_view> owner, std::string_view qualified_name,
                            std::string_view signature);

CallableId synthetic_callable_id(StableIdAllocator& alloc, std::string_view language,
                                 std::string_view file_key, std::optional<std::string_view> owner,
                                 std::string_view qualified_name, std::string_view signature);

// Replaces invalid UTF-8 sequences by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The length of the longest prefix of `bytes` that is valid UTF-8.
size_t valid_utf8_prefix(std::string_view bytes);

}  // namespace vux

template <>
struct std::hash<vux::CallableId> {
  size_t operator()(vux::CallableId id) const noexcept { return vux::IdHash{}(id); }
};
template <>
struct std::hash<vux::FileId> {
  size_t operator()(vux::FileId id) const noexcept { return vux::IdHash{}(id); }
};
