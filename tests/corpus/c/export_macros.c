/* Macros stand between return type and function name, beside plain declarations and a macro call
   that resembles a declaration. */
char * LIBRARY_EXPORT duplicate(void);
char * LIBRARY_EXPORT duplicate(void) { return 0; }
const char ** LIBRARY_EXPORT split_words(void);
int LIBRARY_EXPORT count_items(int n);
static inline LIBRARY_INLINE void reset(void) {}
unsigned int plain_count(void);
struct sample first_sample(void);
long long total_bytes(void);
char *buffer;
DECLARE_THING(tracker)
int after_macro(void) { return 0; }
