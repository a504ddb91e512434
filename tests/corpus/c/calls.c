/*
 * Calls in C through a member, a function pointer, a nested argument and a returned function.
 */
#include "util/log.h"
#include <stdio.h>
#include HEADER
void use(struct thing obj, int (*fp)(int), int x) {
  obj.ops->run(x);
  (*fp)(x);
  f(g(1));
  make()(x);
}
