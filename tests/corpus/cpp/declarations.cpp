/*
 * Functions, variables and fields whose types are templates, references, pointers or deduced.
 */
#include <memory>
#include <vector>

void (*handler)(int);
int f(int), g(int);
struct Point { int x; } make_point();

std::vector<std::unique_ptr<Job>> jobs;
Holder<Item> held;
const Widget& ref = other;
int count;
auto value = 3;
std::string name;

class Queue {
  std::vector<std::unique_ptr<Job>> jobs;
  // The star binds to one declarator, so spare needs its own.
  Conn* conn, *spare;
  int size;
};
std::vector<ns::Widget> scoped;
std::map<std::string, app::Session*> sessions;
Outer<T>::Inner nested;
