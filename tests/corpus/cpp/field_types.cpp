/*
 * Fields whose types are containers, smart pointers, qualified names, raw pointers and types
 * defined in place.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace geo {
namespace io {
class Writer {
  std::string str;
  std::vector<std::string> tokens;
  std::map<std::string, Writer*> by_name;
  std::unique_ptr<Writer> child;
  std::shared_ptr<const Writer> shared;
  ext::Writer inner;
  Writer* next;
  // The struct keyword changes nothing: this is still the enclosing Writer.
  struct Writer* prev;
  xml_node node;
  unsigned   int count;
  struct { int a; } inline_struct;
  class Nested {
    geom::Envelope env;
  };
};
}  // namespace io
}  // namespace geo
