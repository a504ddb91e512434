// An owned, immutable text in one machine word.
//
// Call sites come by the million in generated files, and most of their texts
// are short names. `CompactText` keeps up to seven bytes in place and longer
// texts in one heap block that starts with their length, so an empty or short
// text costs 8 bytes where a `std::string` costs 32. It reads as a
// `std::string_view`; it is replaced whole, never edited in place.
//
// Layout: on a little-endian machine the first byte of the word is the low
// byte of the pointer. Heap blocks are at least 8-byte aligned, so a set low
// bit marks the in-place form, whose length is that byte shifted right once.
// A text of the program's own (a resolver's name on every edge, say) can
// live in a static block of the same layout: the next bit marks such a
// block, which every copy shares and none frees.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vux {

static_assert(sizeof(void*) == 8, "CompactText packs a text into a 64-bit word");
static_assert(std::endian::native == std::endian::little, "CompactText tags the low byte of its word");

// The block of a static text: its length, then its bytes, as a heap block.
struct alignas(8) StaticTextBlock {
  static constexpr size_t kCapacity = 56;
  uint32_t length = 0;
  char bytes[kCapacity] = {};
};

// For a text that must outlive every copy made of it: a constexpr object
// at namespace scope.
consteval StaticTextBlock static_text(std::string_view s) {
  if (s.size() > StaticTextBlock::kCapacity) throw "static text too long";
  StaticTextBlock b;
  b.length = static_cast<uint32_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i) b.bytes[i] = s[i];
  return b;
}

class CompactText {
 public:
  static constexpr size_t kInlineCapacity = 7;

  CompactText() noexcept { set_empty(); }
  // Implicit, like the std::string it replaces in records built field by field.
  CompactText(std::string_view s) { assign_new(s); }                         // NOLINT
  CompactText(const std::string& s) { assign_new(s); }                       // NOLINT
  CompactText(const char* s) { assign_new(std::string_view(s)); }           // NOLINT
  CompactText(const CompactText& other) {
    if (other.is_shared()) word_ = other.word_;
    else assign_new(other.view());
  }
  // The text of `block`, shared rather than copied.
  static CompactText shared(const StaticTextBlock& block) noexcept {
    CompactText t;
    t.word_ = reinterpret_cast<uintptr_t>(&block) | kSharedBit;
    return t;
  }
  CompactText(CompactText&& other) noexcept : word_(other.word_) { other.set_empty(); }
  ~CompactText() { release(); }

  CompactText& operator=(const CompactText& other) {
    if (this == &other) return *this;
    if (other.is_shared()) {
      release();
      word_ = other.word_;
      return *this;
    }
    return *this = other.view();
  }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this != &other) {
      release();
      word_ = other.word_;
      other.set_empty();
    }
    return *this;
  }
  CompactText& operator=(std::string_view s) {
    // A copy of our own text (or of a part of it) must be made before the
    // block it lives in is released.
    CompactText fresh(s);
    return *this = std::move(fresh);
  }
  CompactText& operator=(const std::string& s) { return *this = std::string_view(s); }
  CompactText& operator=(const char* s) { return *this = std::string_view(s); }
  void assign(std::string_view s) { *this = s; }

  bool is_inline() const noexcept { return (first_byte() & 1u) != 0; }
  bool is_shared() const noexcept { return !is_inline() && (word_ & kSharedBit) != 0; }
  size_t size() const noexcept {
    if (is_inline()) return first_byte() >> 1;
    uint32_t n;
    std::memcpy(&n, heap(), sizeof n);
    return n;
  }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept {
    return is_inline() ? reinterpret_cast<const char*>(&word_) + 1 : heap() + sizeof(uint32_t);
  }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a view everywhere
  std::string str() const { return std::string(view()); }

  char operator[](size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }

  // The string_view members callers reach for most often.
  bool starts_with(std::string_view p) const noexcept { return view().starts_with(p); }
  bool ends_with(std::string_view p) const noexcept { return view().ends_with(p); }
  size_t find(std::string_view p, size_t pos = 0) const noexcept { return view().find(p, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t rfind(std::string_view p, size_t pos = std::string_view::npos) const noexcept {
    return view().rfind(p, pos);
  }
  size_t rfind(char c, size_t pos = std::string_view::npos) const noexcept { return view().rfind(c, pos); }
  std::string_view substr(size_t pos, size_t n = std::string_view::npos) const { return view().substr(pos, n); }

  friend bool operator==(const CompactText& a, const CompactText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const char* b) noexcept { return a.view() == b; }
  friend auto operator<=>(const CompactText& a, const CompactText& b) noexcept { return a.view() <=> b.view(); }

  template <class Stream>
  friend auto operator<<(Stream& os, const CompactText& t) -> decltype(os << std::string_view()) {
    return os << t.view();
  }

  // Concatenation builds a std::string, as it does for the std::string fields these replace.
  friend std::string operator+(std::string a, const CompactText& b) { return a.append(b.view()); }
  friend std::string operator+(const CompactText& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a.view()).append(b);
  }

 private:
  static constexpr uintptr_t kSharedBit = 2;

  unsigned char first_byte() const noexcept { return static_cast<unsigned char>(word_ & 0xffu); }
  const char* heap() const noexcept { return reinterpret_cast<const char*>(word_ & ~kSharedBit); }
  void set_empty() noexcept { word_ = 1; }
  void release() noexcept {
    if (!is_inline() && !is_shared()) ::operator delete(reinterpret_cast<void*>(word_));
  }
  void assign_new(std::string_view s) {
    if (s.size() <= kInlineCapacity) {
      word_ = 0;
      auto* bytes = reinterpret_cast<unsigned char*>(&word_);
      bytes[0] = static_cast<unsigned char>((s.size() << 1) | 1u);
      if (!s.empty()) std::memcpy(bytes + 1, s.data(), s.size());
      return;
    }
    // Texts of a parsed file are bounded by the file size limit, far below 4 GiB.
    if (s.size() > UINT32_MAX) throw std::length_error("CompactText longer than 4 GiB");
    const auto n = static_cast<uint32_t>(s.size());
    void* block = ::operator new(sizeof n + s.size());
    std::memcpy(block, &n, sizeof n);
    std::memcpy(static_cast<char*>(block) + sizeof n, s.data(), s.size());
    word_ = reinterpret_cast<uintptr_t>(block);
  }

  uintptr_t word_;
};

static_assert(sizeof(CompactText) == 8);

}  // namespace vux
