// Running out of memory in a step after parsing: the step that knows what
// it was building says so in its own words, and the run names the stage, so
// that the caller learns which input was too large, not just that memory
// ran out.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vux {

// A std::bad_alloc that says what was being built ("linking 20000 call
// sites to up to 20000 overrides each"). Whoever catches std::bad_alloc
// still catches it.
class OutOfMemoryBuilding : public std::bad_alloc {
 public:
  explicit OutOfMemoryBuilding(std::string building)
      : building_(std::make_shared<const std::string>(std::move(building))) {}
  const char* what() const noexcept override { return building_->c_str(); }
  const std::string& building() const { return *building_; }

 private:
  // Shared, since an exception is copied and a copy must not allocate.
  std::shared_ptr<const std::string> building_;
};

// "out of memory in {stage}", followed by ", {what}" when the failure said
// what it was building, else by `fallback` (", with 3 callables") when given.
inline Error out_of_memory_in(std::string_view stage, const std::bad_alloc& failure, std::string_view fallback = {}) {
  std::string text = "out of memory in " + std::string(stage);
  if (const auto* building = dynamic_cast<const OutOfMemoryBuilding*>(&failure))
    text += ", " + building->building();
  else if (!fallback.empty())
    text += ", " + std::string(fallback);
  return Error(std::move(text));
}

// Whether `error` is a run's failure for memory (out_of_memory_in made it).
inline bool is_out_of_memory(const Error& error) {
  constexpr std::string_view kWords = "out of memory in ";
  return !error.chain().empty() && std::string_view(error.chain().front()).substr(0, kWords.size()) == kWords;
}

}  // namespace vux
