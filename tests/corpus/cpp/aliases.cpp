// Typedefs and using aliases: irregularly spaced, anonymous, self-named and templated.
typedef unsigned   long size_type;
typedef struct { int x; } Anon;
typedef Thing Thing;
using Handle = std::shared_ptr< Widget >;
template <class T> using Vec = std::vector<T>;
