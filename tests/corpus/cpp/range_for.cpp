/*
 * Range loops over pointer, reference, deduced and int elements, with a method called on all but
 * the ints.
 */
#include <vector>
void Mesh::check(std::vector<Tri*>& tris, const std::vector<Edge>& edges, std::vector<int>& counts) {
  for (Tri* tri : tris) tri->validate();
  for (const Edge& edge : edges) {
    edge.validate();
  }
  for (auto* any : tris) any->validate();
  for (int count : counts) report(count);
}
