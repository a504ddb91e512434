// External scanner of the kv grammar: indentation (_indent, _dedent,
// _indent_error) and the ends of "# section:" folds (_section_end).
//
// Indentation is measured in columns: a space counts one, a tab moves to the
// next multiple of eight, and widths saturate at 65535. The open levels live
// on a stack that starts at [0]. A line indented deeper than the top opens a
// level where the parser expects one (_indent) and is an indentation error
// where it does not; a shallower line closes levels down to its own width,
// one _dedent per level, and is an indentation error after them when its
// width matches no open level.
//
// The parser saves the scanner's state after every token it produces and
// restores it when it backtracks, in at most
// TREE_SITTER_SERIALIZATION_BUFFER_SIZE bytes. The stack holds no more levels
// than that buffer can carry, so a saved state is always whole: a line that
// would open a level past the limit is an indentation error instead, never a
// silent reset to the first level.
//
// A section ends before the first line that is less indented than the
// section's level, and before a "# section:" marker line at the section's
// own level, together with the comment lines that lead up to that marker at
// the same level (they belong to the next section). "#:" directive lines
// never end a section.

#include <stdbool.h>
#include <stdint.h>
#include <stddef.h>
#include <string.h>

#include "tree_sitter/parser.h"

// The runtime's allocator: the parser wrapper points it at the arena of the
// parse, which frees the scanner with everything else when it abandons a
// parse midway without calling destroy.
extern void *(*ts_current_malloc)(size_t size);
extern void (*ts_current_free)(void *ptr);

enum TokenType { INDENT, DEDENT, INDENT_ERROR, SECTION_END };

// Serialized as: level count (2 bytes), pending dedents (2 bytes), the
// pending-error flag (1 byte), then each level (2 bytes), little-endian.
#define KV_HEADER_BYTES 5
#define KV_MAX_LEVELS ((TREE_SITTER_SERIALIZATION_BUFFER_SIZE - KV_HEADER_BYTES) / 2)
#define KV_TAB_STOP 8
#define KV_MAX_WIDTH 65535

typedef struct {
  uint16_t levels[KV_MAX_LEVELS];
  uint16_t count;            // at least 1: the first level, 0, is never closed
  uint16_t pending_dedents;  // dedents still owed after a multi-level dedent
  bool indent_error_pending;  // the dedented line matched no open level
} Scanner;

static void reset(Scanner *s) {
  s->levels[0] = 0;
  s->count = 1;
  s->pending_dedents = 0;
  s->indent_error_pending = false;
}

static uint16_t top(const Scanner *s) { return s->count > 0 ? s->levels[s->count - 1] : 0; }

static bool is_blank(int32_t c) { return c == ' ' || c == '\t'; }

static bool is_line_break(int32_t c) { return c == '\n' || c == '\r'; }

// Skips the blanks ahead, which never belong to a token, and returns their
// width in columns.
static uint16_t measure_blanks(TSLexer *lexer) {
  uint32_t width = 0;
  while (is_blank(lexer->lookahead) && !lexer->eof(lexer)) {
    if (lexer->lookahead == '\t')
      width = (width / KV_TAB_STOP + 1) * KV_TAB_STOP;
    else
      width += 1;
    if (width > KV_MAX_WIDTH) width = KV_MAX_WIDTH;
    lexer->advance(lexer, true);
  }
  return (uint16_t)width;
}

// With '#' ahead on a line of the given width, equal to the current level:
// true when this line, or one of the comment lines of the same width that
// follow it without a break, is a "# section:" marker. Advances past what
// it reads, which the caller's token never includes (its end is marked).
static bool section_marker_ahead(TSLexer *lexer, uint16_t width) {
  static const char kSection[] = "section";
  for (;;) {
    lexer->advance(lexer, false);  // the '#'
    if (lexer->lookahead == ':') return false;  // a directive
    while (is_blank(lexer->lookahead) && !lexer->eof(lexer)) lexer->advance(lexer, false);
    size_t matched = 0;
    while (kSection[matched] != '\0' && lexer->lookahead == (unsigned char)kSection[matched] &&
           !lexer->eof(lexer)) {
      lexer->advance(lexer, false);
      ++matched;
    }
    if (kSection[matched] == '\0' && lexer->lookahead == ':') return true;
    while (lexer->lookahead != '\n' && !lexer->eof(lexer)) lexer->advance(lexer, false);
    if (lexer->eof(lexer)) return false;
    lexer->advance(lexer, false);  // the '\n'
    uint16_t next_width = measure_blanks(lexer);
    if (lexer->lookahead != '#' || next_width != width || lexer->eof(lexer)) return false;
  }
}

static bool emit(TSLexer *lexer, enum TokenType type) {
  lexer->result_symbol = type;
  return true;
}

void *tree_sitter_kivy_external_scanner_create(void) {
  Scanner *s = ts_current_malloc(sizeof(Scanner));
  if (s != NULL) reset(s);
  return s;
}

void tree_sitter_kivy_external_scanner_destroy(void *payload) { ts_current_free(payload); }

unsigned tree_sitter_kivy_external_scanner_serialize(void *payload, char *buffer) {
  const Scanner *s = payload;
  if (s == NULL) return 0;
  unsigned size = 0;
  buffer[size++] = (char)(s->count & 0xff);
  buffer[size++] = (char)(s->count >> 8);
  buffer[size++] = (char)(s->pending_dedents & 0xff);
  buffer[size++] = (char)(s->pending_dedents >> 8);
  buffer[size++] = (char)(s->indent_error_pending ? 1 : 0);
  for (uint16_t i = 0; i < s->count; ++i) {
    buffer[size++] = (char)(s->levels[i] & 0xff);
    buffer[size++] = (char)(s->levels[i] >> 8);
  }
  return size;
}

static uint16_t read_u16(const char *at) {
  return (uint16_t)((unsigned char)at[0] | ((unsigned)(unsigned char)at[1] << 8));
}

void tree_sitter_kivy_external_scanner_deserialize(void *payload, const char *buffer, unsigned length) {
  Scanner *s = payload;
  if (s == NULL) return;
  reset(s);
  if (length < KV_HEADER_BYTES) return;
  uint16_t count = read_u16(buffer);
  if (count == 0 || count > KV_MAX_LEVELS || length < KV_HEADER_BYTES + 2u * count) return;
  s->count = count;
  s->pending_dedents = read_u16(buffer + 2);
  s->indent_error_pending = buffer[4] != 0;
  for (uint16_t i = 0; i < count; ++i) s->levels[i] = read_u16(buffer + KV_HEADER_BYTES + 2 * i);
}

bool tree_sitter_kivy_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid_symbols) {
  Scanner *s = payload;
  if (s == NULL) return false;

  // Set once the blanks that start the line have been measured (skipped).
  bool measured = false;
  uint16_t width = 0;
  // Set once the section check has read past the line's blanks: tokens made
  // after it stay empty at the place marked before it.
  bool looked_ahead = false;

  if (valid_symbols[SECTION_END]) {
    lexer->mark_end(lexer);
    if (lexer->eof(lexer)) return emit(lexer, SECTION_END);
    // Dedents still owed close blocks that enclose the section, which must
    // close first: the dedent that opened the debt already took the
    // section's own level off the stack.
    if (s->pending_dedents > 0) return emit(lexer, SECTION_END);
    // A section ends only where a line starts: halfway along a line there
    // is no indentation to compare.
    if (lexer->get_column(lexer) == 0) {
      width = measure_blanks(lexer);
      measured = true;
      if (lexer->eof(lexer)) return emit(lexer, SECTION_END);
      if (!is_line_break(lexer->lookahead)) {
        if (width < top(s)) return emit(lexer, SECTION_END);
        if (width == top(s) && lexer->lookahead == '#') {
          if (section_marker_ahead(lexer, width)) return emit(lexer, SECTION_END);
          looked_ahead = true;
        }
      }
    }
  }

  if (s->pending_dedents > 0 && valid_symbols[DEDENT]) {
    s->pending_dedents--;
    if (!measured) lexer->mark_end(lexer);
    return emit(lexer, DEDENT);
  }
  if (s->indent_error_pending && valid_symbols[INDENT_ERROR]) {
    if (!looked_ahead) {
      if (!measured) measure_blanks(lexer);
      lexer->mark_end(lexer);
    }
    s->indent_error_pending = false;
    return emit(lexer, INDENT_ERROR);
  }

  if (!valid_symbols[INDENT] && !valid_symbols[DEDENT] && !valid_symbols[INDENT_ERROR] &&
      !valid_symbols[SECTION_END])
    return false;
  // The section check read a line as wide as the current level, where
  // indentation has nothing to say.
  if (looked_ahead) return false;

  if (lexer->eof(lexer)) {
    if (s->count >= 2 && valid_symbols[DEDENT]) {
      s->count--;
      lexer->mark_end(lexer);
      return emit(lexer, DEDENT);
    }
    return false;
  }

  if (!measured) {
    if (lexer->get_column(lexer) != 0) return false;
    lexer->mark_end(lexer);
    width = measure_blanks(lexer);
  }
  if (is_line_break(lexer->lookahead) || lexer->eof(lexer)) return false;  // a blank line

  uint16_t current = top(s);
  if (width > current) {
    if (valid_symbols[INDENT] && s->count < KV_MAX_LEVELS) {
      s->levels[s->count++] = width;
      lexer->mark_end(lexer);
      return emit(lexer, INDENT);
    }
    if (valid_symbols[INDENT_ERROR]) {
      lexer->mark_end(lexer);
      return emit(lexer, INDENT_ERROR);
    }
    return false;
  }
  if (width == current) return false;

  // A shallower line: close every level deeper than it, one _dedent now and
  // the rest owed.
  if (s->count < 2 || !valid_symbols[DEDENT]) return false;
  uint16_t popped = 0;
  while (s->count > 1 && top(s) > width) {
    s->count--;
    popped++;
  }
  s->pending_dedents = (uint16_t)(popped - 1);
  if (top(s) != width) s->indent_error_pending = true;
  return emit(lexer, DEDENT);
}
