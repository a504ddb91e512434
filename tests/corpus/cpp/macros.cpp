/*
 * Includes, one of them named by a macro, and object-like, function-like and empty macros.
 */
#include "util/log.h"
#include <vector>
#include HEADER_NAME

#define ALIAS ( target_name )
#define NUMBER 42
#define PRODUCT (a + b) * 2
#define DOUBLE ((inner))
#define PLAIN other_name
#define EMPTY
#define SQUARE(x) ((x) * (x))

namespace tools {
#define TOOL(x) run(x)
}
