/* Prototypes beside definitions, function pointers, variables, macros and a struct, some sharing
   one line or name. */
int main(void);
int main(void) { return 0; }
char *dup(const char *s) { return 0; }
char *dup(const char *s);
char **split(char *s);
int (*fp)(int);
static int x, y(int), z(void);
int *p;
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define ONE 1
struct ops { int (*run)(int); };
