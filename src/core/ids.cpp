#include "core/ids.h"

#include "core/id_stream_reads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <queue>

#include "core/error.h"
#include "core/facts.h"
#include "core/path_name.h"

namespace vux {

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint64_t kIdMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kMaxCollisions = 1'000'000;

// A candidate: 7 bytes of the stream, little-endian, low 52 bits.
uint64_t candidate_at(const uint8_t* b) {
  uint64_t v = 0;
  for (int k = 6; k >= 0; --k) v = (v << 8) | b[k];
  return v & kIdMask;
}

template <class Id>
std::optional<Id> parse_id(std::string_view text, char prefix) {
  if (text.size() < 2 || text[0] != prefix) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else return std::nullopt;  // any other byte, including every non-ASCII one
    uint64_t scaled;
    if (__builtin_mul_overflow(value, uint64_t{36}, &scaled)) return std::nullopt;
    if (__builtin_add_overflow(scaled, digit, &value)) return std::nullopt;
  }
  return Id{value};
}

}  // namespace

std::string to_base36(uint64_t value) {
  char buf[16];
  size_t n = 0;
  do {
    buf[n++] = kDigits[value % 36];
    value /= 36;
  } while (value != 0);
  return std::string(std::make_reverse_iterator(buf + n), std::make_reverse_iterator(buf));
}

std::string format_callable_id(CallableId id) { return "C" + to_base36(id.value); }
std::string format_file_id(FileId id) { return "F" + to_base36(id.value); }

std::optional<CallableId> parse_callable_id(std::string_view text) {
  return parse_id<CallableId>(text, 'C');
}
std::optional<FileId> parse_file_id(std::string_view text) { return parse_id<FileId>(text, 'F'); }

InputRoots::InputRoots(std::vector<InputRoot> roots) : roots_(std::move(roots)) {
  first_by_components_.reserve(roots_.size());
  for (size_t i = 0; i < roots_.size(); ++i) {
    std::string key;
    for (const PathComponent& c : path_components(roots_[i].path)) {
      key += c.text();
      key += '\0';
    }
    first_by_components_.try_emplace(std::move(key), i);
  }
}

const InputRoot* InputRoots::first_containing(std::string_view path) const {
  if (first_by_components_.empty()) return nullptr;
  // Every prefix of the path's components is looked up; the earliest root
  // among those found is the first one that contains the path.
  size_t best = roots_.size();
  std::string key;
  auto look = [&] {
    auto it = first_by_components_.find(key);
    if (it != first_by_components_.end()) best = std::min(best, it->second);
  };
  look();
  for (const PathComponent& c : path_components(path)) {
    key += c.text();
    key += '\0';
    look();
  }
  return best < roots_.size() ? &roots_[best] : nullptr;
}

InputRoots make_input_roots(const std::vector<std::string>& inputs) {
  std::vector<InputRoot> roots;
  if (inputs.size() == 1) {
    roots.push_back({inputs[0], ""});
    return roots;
  }
  for (const auto& input : inputs) {
    std::string canonical = input;
    if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(input.c_str(), nullptr), &std::free);
        real) {
      canonical = real.get();
    }
    struct stat st;
    if (::stat(canonical.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      size_t slash = canonical.rfind('/');
      canonical = slash == std::string::npos ? std::string() : canonical.substr(0, slash == 0 ? 1 : slash);
    }
    std::string label;
    if (auto name = final_name(canonical)) label = utf8_lossy(*name) + "/";
    roots.push_back({input, std::move(label)});
  }
  return roots;
}

TreeKey tree_key(std::string_view path, const InputRoots& roots) {
  const InputRoot* root = roots.first_containing(path);
  if (!root) return {utf8_lossy(path), 0};
  auto file_comps = path_components(path);
  auto root_comps = path_components(root->path);
  if (root_comps.size() == file_comps.size()) {
    // The input itself: only its name lies below the root.
    auto name = final_name(path);
    return {root->label + (name ? utf8_lossy(*name) : std::string()), root->label.size()};
  }
  // The remainder keeps the file path's own separators.
  size_t start = root_comps.empty() ? 0 : root_comps.back().end;
  std::string_view rest = path.substr(start);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  return {root->label + utf8_lossy(rest), 0};
}

std::string relative_file_key(std::string_view path, const InputRoots& roots) {
  return std::move(tree_key(path, roots).key);
}

std::string key_in_tree(std::string_view path, const InputRoots* roots) {
  if (!roots) return std::string(path);
  return std::string(tree_key(path, *roots).in_tree());
}

std::string lowered_key_in_tree(std::string_view path, const InputRoots* roots) {
  return ascii_lowercase(roots ? key_in_tree(path, roots) : utf8_lossy(path));
}

IdHasher::IdHasher(std::string_view domain) {
  blake3_hasher_init(&hasher_);
  blake3_hasher_update(&hasher_, domain.data(), domain.size());
  const char nul = '\0';
  blake3_hasher_update(&hasher_, &nul, 1);
}

IdHasher::IdHasher(std::string_view domain, std::span<const std::string_view> parts) {
  // Each update has a fixed cost well above that of copying a short key,
  // and a run hashes a key per callable.
  thread_local std::string input;
  input.assign(domain);
  input.push_back('\0');
  for (const std::string_view& part : parts) {
    if (&part != parts.data()) input.push_back('\0');
    input.append(part);
  }
  blake3_hasher_init(&hasher_);
  blake3_hasher_update(&hasher_, input.data(), input.size());
  first_part_ = parts.size() == 0;
}

void IdHasher::part(std::string_view bytes) {
  if (!first_part_) {
    const char nul = '\0';
    blake3_hasher_update(&hasher_, &nul, 1);
  }
  first_part_ = false;
  blake3_hasher_update(&hasher_, bytes.data(), bytes.size());
}

namespace {

// The candidates this thread has read past keys' first ones.
thread_local uint64_t stream_reads = 0;

// Reads the key's stream past its first candidate, from where the last
// allocation for the key stopped, until `take` accepts a candidate; the
// stream's end is remembered in `ends`. `head` holds the stream's first 32
// bytes, which name the key.
template <class Take>
uint64_t read_stream_until(const IdHasher& hasher, const uint8_t (&head)[32],
                           std::unordered_map<StreamName, uint64_t, StreamNameHash>& ends, uint64_t& read,
                           Take&& take) {
  StreamName name;
  std::memcpy(name.words.data(), head, sizeof head);
  // Candidate 0 is taken: a key met for the first time resumes at 1.
  uint64_t& end = ends.try_emplace(name, 1).first->second;

  // Read the stream in blocks, small first: a repeat of a key usually
  // finds its next candidate free.
  constexpr size_t kMaxBlockCandidates = 64;
  uint8_t block[kMaxBlockCandidates * 7];
  size_t block_candidates = 8;
  uint64_t collisions = 1;
  for (;;) {
    blake3_hasher_finalize_seek(&hasher.state(), end * 7, block, block_candidates * 7);
    for (size_t c = 0; c < block_candidates; ++c) {
      const uint64_t v = candidate_at(block + c * 7);
      ++end;
      ++read;
      if (take(v)) return v;
      if (++collisions >= kMaxCollisions) {
        panic(
            "stable id allocator exhausted its hash stream without finding a free slot; this "
            "should be statistically impossible and indicates a bug");
      }
    }
    block_candidates = std::min(kMaxBlockCandidates, 2 * block_candidates);
  }
}

}  // namespace

uint64_t allocate_stable_id(const IdHasher& hasher, UsedIdSet& used) {
  // The stream's first 32 bytes hold the first candidate and name the key.
  uint8_t head[32];
  blake3_hasher_finalize_seek(&hasher.state(), 0, head, sizeof head);
  const uint64_t first = candidate_at(head);
  // A key with a remembered end has its first candidate in the set, so a
  // free first candidate needs no look-up.
  if (used.insert(first).second) return first;
  return read_stream_until(hasher, head, used.stream_ends_, stream_reads,
                           [&](uint64_t v) { return used.insert(v).second; });
}

bool UsedIdSet::insert_shared(uint64_t id) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = IdHash{}(id) & mask;; i = (i + 1) & mask) {
    std::atomic_ref<uint64_t> slot(slots_[i]);
    uint64_t seen = slot.load(std::memory_order_relaxed);
    if (seen == kFree && slot.compare_exchange_strong(seen, id, std::memory_order_relaxed)) return true;
    // Taken, by this id or another: a slot never changes once taken.
    if (seen == id) return false;
  }
}

void allocate_stable_ids(std::vector<uint64_t>& ids, UsedIdSet& used,
                         const std::function<IdHasher(size_t)>& hasher_of, const UsedIdSet::ForEach& for_each) {
  const size_t n = ids.size();
  if (n == 0) return;
  auto loop = [&](size_t count, const std::function<void(size_t)>& fn) {
    if (for_each) for_each(count, fn);
    else for (size_t i = 0; i < count; ++i) fn(i);
  };
  constexpr size_t kChunk = 4096;
  const size_t chunks = (n + kChunk - 1) / kChunk;
  // Grown once, before the candidates go in side by side: the shared
  // insertion never grows the array.
  used.reserve(used.size() + n);

  // Keys whose first candidate was in the set before the batch.
  std::vector<uint8_t> held_before(n, 0);
  std::vector<std::vector<size_t>> lost(chunks);  // per chunk: a taken candidate met
  std::vector<size_t> added(chunks, 0);
  const bool was_empty = used.size() == 0 && !used.holds_free_value_;
  if (!was_empty)
    loop(chunks, [&](size_t c) {
      for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i)
        held_before[i] = used.count(ids[i]) != 0;
    });
  loop(chunks, [&](size_t c) {
    for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
      if (held_before[i]) continue;
      // A candidate has 52 bits: never the free marker.
      if (ids[i] == UsedIdSet::kFree) panic("stable id allocator: not a candidate");
      if (used.insert_shared(ids[i])) ++added[c];
      else lost[c].push_back(i);
    }
  });
  for (size_t a : added) used.size_ += a;

  // Which of the keys sharing a first candidate came first is not known
  // from the race above: the earliest position of every such candidate.
  std::unordered_map<uint64_t, size_t> shared_first;
  for (const auto& l : lost)
    for (size_t i : l) shared_first.emplace(ids[i], n);
  std::vector<size_t> special;  // ascending
  if (!shared_first.empty()) {
    std::vector<std::vector<size_t>> sharing(chunks);
    loop(chunks, [&](size_t c) {
      for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i)
        if (shared_first.contains(ids[i])) sharing[c].push_back(i);
    });
    for (const auto& positions : sharing)
      for (size_t i : positions) {
        size_t& first = shared_first[ids[i]];
        if (first == n) first = i;
        else special.push_back(i);
      }
  }
  for (size_t i = 0; i < n; ++i)
    if (held_before[i]) special.push_back(i);
  if (special.empty()) return;

  // The keys whose first candidate is taken read on in their streams, in
  // order. At position t a value is taken when it was in the set before the
  // batch, is some earlier key's first candidate (that key got it, or it was
  // taken already), or was handed to an earlier key from its stream. A key
  // whose first candidate an earlier key took from its stream joins the
  // keys that read on.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> queue(std::greater<>{}, std::move(special));
  std::unordered_set<uint64_t> handed;  // values handed out from the streams
  std::vector<std::pair<size_t, uint64_t>> settled;
  // The first position whose first candidate is `v`, n for none; whether
  // `v` was in the set before the batch.
  auto first_holder = [&](uint64_t v) -> std::pair<size_t, bool> {
    if (auto it = shared_first.find(v); it != shared_first.end()) return {it->second, held_before[it->second] != 0};
    for (size_t i = 0; i < n; ++i)
      if (ids[i] == v) return {i, held_before[i] != 0};
    return {n, true};
  };
  size_t last = n;
  while (!queue.empty()) {
    const size_t t = queue.top();
    queue.pop();
    if (t == last) continue;  // queued twice
    last = t;
    auto taken = [&](uint64_t v) {
      if (handed.contains(v)) return true;
      if (!used.count(v)) return false;
      auto [holder, before] = first_holder(v);
      return before || holder < t;
    };
    IdHasher hasher = hasher_of(t);
    uint8_t head[32];
    blake3_hasher_finalize_seek(&hasher.state(), 0, head, sizeof head);
    const uint64_t v = read_stream_until(hasher, head, used.stream_ends_, stream_reads,
                                         [&](uint64_t c) { return !taken(c); });
    handed.insert(v);
    if (used.insert(v).second) {
      settled.emplace_back(t, v);
      continue;
    }
    // Some later key's first candidate: that key reads on in turn.
    settled.emplace_back(t, v);
    if (auto [holder, before] = first_holder(v); holder < n && holder > t && !before) queue.push(holder);
  }
  for (const auto& [t, v] : settled) ids[t] = v;
}

IdHasher file_id_hasher(std::string_view file_key) {
  IdHasher h("file");
  h.part(file_key);
  return h;
}

FileId file_id_for_key(StableIdAllocator& alloc, std::string_view file_key) {
  return FileId{allocate_stable_id(file_id_hasher(file_key), alloc.file_ids)};
}

uint64_t first_stable_candidate(const IdHasher& hasher) {
  uint8_t b[7];
  blake3_hasher_finalize_seek(&hasher.state(), 0, b, sizeof b);
  return candidate_at(b);
}

IdHasher callable_id_hasher(std::string_view language, std::string_view file_key,
                            std::optional<std::string_view> owner, std::string_view qualified_name,
                            std::string_view signature) {
  const std::string_view parts[] = {language, file_key, owner.value_or(std::string_view{}), qualified_name, signature};
  return IdHasher("callable", parts);
}

CallableId synthetic_callable_id(StableIdAllocator& alloc, std::string_view language,
                                 std::string_view file_key, std::optional<std::string_view> owner,
                                 std::string_view qualified_name, std::string_view signature) {
  IdHasher h = callable_id_hasher(language, file_key, owner, qualified_name, signature);
  return CallableId{allocate_stable_id(h, alloc.callable_ids)};
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when invalid; `bad` then
// holds the length of the maximal invalid subpart (at least 1).
size_t utf8_step(std::string_view s, size_t i, size_t& bad) {
  auto at = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  unsigned c = at(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) { need = 2; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) { need = 2; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) { need = 3; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) { need = 3; hi = 0x8F; }
  else return 0;
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned b = at(i + k);
    unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

size_t valid_utf8_prefix(std::string_view bytes) {
  size_t i = 0, bad;
  while (i < bytes.size()) {
    size_t n = utf8_step(bytes, i, bad);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, bad;
  while (i < bytes.size()) {
    size_t n = utf8_step(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // One replacement per maximal invalid subpart: the lead byte plus the
      // continuation bytes that were still acceptable.
      i += bad;
      continue;
    }
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

uint64_t stable_id_stream_reads() { return stream_reads; }

}  // namespace vux
