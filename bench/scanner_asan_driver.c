// Parses each file named on the command line with one grammar (VUX_LANGUAGE, set at
// compile time) and frees everything again, for AddressSanitizer and UBSan to watch. A
// parse is cancelled after VUX_PARSE_SECONDS so a grammar that stalls on one input does
// not hide the faults the other inputs would show. As in vux, the text goes to the lexer in
// slices, and past the deadline it reads an end of input, so that a scanner loop that runs
// over the input stops too (it never reaches the progress callback).
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <tree_sitter/api.h>

const TSLanguage *VUX_LANGUAGE(void);

static double deadline;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

typedef struct {
  const char *text;
  uint32_t size;
} Buffer;

enum { SLICE = 4096 };

static const char *read_text(void *payload, uint32_t byte, TSPoint point, uint32_t *read) {
  (void)point;
  const Buffer *b = payload;
  *read = byte < b->size && now() <= deadline ? b->size - byte : 0;
  if (*read > SLICE) *read = SLICE;
  return b->text + (byte < b->size ? byte : b->size);
}

static bool past_deadline(TSParseState *state) {
  (void)state;
  return now() > deadline;
}

int main(int argc, char **argv) {
  double limit = getenv("VUX_PARSE_SECONDS") ? atof(getenv("VUX_PARSE_SECONDS")) : 10.0;
  for (int i = 1; i < argc; i++) {
    FILE *f = fopen(argv[i], "rb");
    if (!f) {
      perror(argv[i]);
      return 2;
    }
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *text = malloc(n ? n : 1);
    if (fread(text, 1, n, f) != (size_t)n) {
      perror(argv[i]);
      return 2;
    }
    fclose(f);
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, VUX_LANGUAGE());
    Buffer buffer = {text, (uint32_t)n};
    TSInput input = {.payload = &buffer, .read = read_text, .encoding = TSInputEncodingUTF8};
    deadline = now() + limit;
    TSParseOptions options = {.payload = NULL, .progress_callback = past_deadline};
    TSTree *tree = ts_parser_parse_with_options(parser, NULL, input, options);
    if (tree) {
      // Touch the whole tree so a corrupt node is read here, under the sanitizers.
      TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
      for (;;) {
        if (ts_tree_cursor_goto_first_child(&cursor)) continue;
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
          if (!ts_tree_cursor_goto_parent(&cursor)) goto walked;
        }
      }
    walked:
      ts_tree_cursor_delete(&cursor);
      ts_tree_delete(tree);
    } else {
      fprintf(stderr, "%s: parse stopped after %.0f s\n", argv[i], limit);
    }
    ts_parser_delete(parser);
    free(text);
  }
  return 0;
}
