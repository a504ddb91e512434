// Macros stand before or after the return types of free functions and of a member, beside
// declarations without them.
int EBML_DLL_API CodedSizeLength(unsigned long Length, unsigned int SizeLength, bool bSizeIsFinite = true);
int EBML_DLL_API CodedSizeLength(unsigned long Length, unsigned int SizeLength, bool bSizeIsFinite) { return 0; }
// The star follows the macro, yet it still belongs to the return type, a pointer to int.
int LIBRARY_EXPORT * make_counter(int start);
char * LIBRARY_EXPORT duplicate(const char *s);
allocation_function LIBRARY_EXPORT get_allocator();
RETURNS_NON_NULL Node* first_node(int at);

namespace media {
class EBML_DLL_API Element {
 public:
  int EBML_DLL_API HeadSize(int level) const;
  long long total_bytes() const;
};
}

unsigned int plain_count();
struct Sample first_sample();
DECLARE_THING(tracker)
