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
//
// Where a line starts, the scanner only knows by asking the runtime for the
// lexer's column, which costs a walk back to the line's start: asked after
// every token of a long line, that walk makes the line's scan quadratic. So
// the decisions that belong to a line's start are taken at the end of the
// line before it, where the line break ahead says where the next line
// starts: the scanner steps over the line break (it becomes the padding of
// the token it makes) and puts the token exactly where the line starts, or
// after its blanks for an indentation error. The column is asked for only
// where a line start is certain (after a block's first line break) or where
// at most one question per line can arise (a '#' ahead), and at the file's
// first line.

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
#define KV_LEADING_COMMENT_LINES 32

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

// Skips the blanks ahead, which never belong to a token; returns their width
// in columns and, in `chars`, how many there were.
static uint16_t measure_blanks(TSLexer *lexer, uint32_t *chars) {
  uint32_t width = 0, count = 0;
  while (is_blank(lexer->lookahead) && !lexer->eof(lexer)) {
    if (lexer->lookahead == '\t')
      width = (width / KV_TAB_STOP + 1) * KV_TAB_STOP;
    else
      width += 1;
    if (width > KV_MAX_WIDTH) width = KV_MAX_WIDTH;
    ++count;
    lexer->advance(lexer, true);
  }
  if (chars != NULL) *chars = count;
  return (uint16_t)width;
}

// Whether a line break ("\n" or "\r\n") is ahead; a "\r" is stepped over.
// A lone "\r" is no line break.
static bool line_break_ahead(TSLexer *lexer) {
  if (lexer->lookahead == '\r') lexer->advance(lexer, true);
  return lexer->lookahead == '\n' && !lexer->eof(lexer);
}

// With '#' ahead on a line of the given width, equal to the current level:
// true when this line, or one of the comment lines of the same width that
// follow it without a break, is a "# section:" marker. Advances past what it
// reads, which the token never includes (its end is marked before). Reads at
// most KV_LEADING_COMMENT_LINES lines: the question comes again at each line
// of a run of comments, and a longer run is not taken to lead a marker.
static bool section_marker_ahead(TSLexer *lexer, uint16_t width) {
  static const char kSection[] = "section";
  for (int line = 0; line < KV_LEADING_COMMENT_LINES; ++line) {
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
    uint16_t next_width = measure_blanks(lexer, NULL);
    if (lexer->lookahead != '#' || next_width != width || lexer->eof(lexer)) return false;
  }
  return false;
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

// At the end of the file every section ends and every level closes, one
// token at a time.
static bool end_of_file(Scanner *s, TSLexer *lexer, const bool *valid) {
  if (valid[SECTION_END]) return emit(lexer, SECTION_END);
  if (s->count >= 2 && valid[DEDENT]) {
    s->count--;
    return emit(lexer, DEDENT);
  }
  return false;
}

// The tokens that the start of a line of the given width makes, with the
// lexer after its blanks and the token's end marked at the line's start.
// `at_line_start`: the lexer stands on that line itself rather than on the
// line break before it (which defers a '#' line at the current level, whose
// section check has to read the lines that follow).
static bool line_start(Scanner *s, TSLexer *lexer, const bool *valid, uint16_t width, bool at_line_start) {
  uint16_t current = top(s);
  if (valid[SECTION_END]) {
    if (width < current) {
      // The section closes first, then the blocks around it: the dedents
      // they take are owed from here on.
      uint16_t popped = 0;
      while (s->count > 1 && top(s) > width) {
        s->count--;
        popped++;
      }
      s->pending_dedents = popped;
      if (top(s) != width) s->indent_error_pending = true;
      return emit(lexer, SECTION_END);
    }
    if (width == current && lexer->lookahead == '#') {
      if (!at_line_start) return false;
      return section_marker_ahead(lexer, width) && emit(lexer, SECTION_END);
    }
  }
  if (width > current) {
    if (valid[INDENT] && s->count < KV_MAX_LEVELS) {
      s->levels[s->count++] = width;
      lexer->mark_end(lexer);
      return emit(lexer, INDENT);
    }
    if (valid[INDENT_ERROR]) {
      lexer->mark_end(lexer);
      return emit(lexer, INDENT_ERROR);
    }
    return false;
  }
  if (width == current) return false;

  // A shallower line: close every level deeper than it, one _dedent now and
  // the rest owed.
  if (s->count < 2 || !valid[DEDENT]) return false;
  uint16_t popped = 0;
  while (s->count > 1 && top(s) > width) {
    s->count--;
    popped++;
  }
  s->pending_dedents = (uint16_t)(popped - 1);
  if (top(s) != width) s->indent_error_pending = true;
  return emit(lexer, DEDENT);
}

bool tree_sitter_kivy_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid_symbols) {
  Scanner *s = payload;
  if (s == NULL) return false;
  // While the parser recovers from an error it accepts every token. Then
  // only the tokens that move the levels are made: the runtime drops an
  // empty token that changes nothing there, and the tokens made at a line's
  // end are not empty (the line break is their padding).
  bool recovering = valid_symbols[INDENT] && valid_symbols[DEDENT] && valid_symbols[INDENT_ERROR] &&
                    valid_symbols[SECTION_END];
  const bool recovery_tokens[] = {true, true, false, false};
  const bool *valid = recovering ? recovery_tokens : valid_symbols;
  if (!valid[INDENT] && !valid[DEDENT] && !valid[INDENT_ERROR] && !valid[SECTION_END]) return false;

  lexer->mark_end(lexer);
  // Dedents still owed close blocks that enclose the section, which must
  // close first: the line that opened the debt already took the section's
  // own level off the stack.
  if (valid[SECTION_END] && s->pending_dedents > 0) return emit(lexer, SECTION_END);
  if (s->pending_dedents > 0 && valid[DEDENT]) {
    s->pending_dedents--;
    return emit(lexer, DEDENT);
  }
  if (s->indent_error_pending && valid[INDENT_ERROR]) {
    measure_blanks(lexer, NULL);
    lexer->mark_end(lexer);
    s->indent_error_pending = false;
    return emit(lexer, INDENT_ERROR);
  }

  uint32_t chars = 0;
  uint16_t width = measure_blanks(lexer, &chars);
  if (lexer->eof(lexer)) return end_of_file(s, lexer, valid);

  if (line_break_ahead(lexer)) {
    // The end of a line: look at the next one. A blank next line decides
    // nothing; its own end looks further.
    lexer->advance(lexer, true);
    lexer->mark_end(lexer);
    width = measure_blanks(lexer, NULL);
    if (lexer->eof(lexer)) return end_of_file(s, lexer, valid);
    if (lexer->lookahead == '\n' || lexer->lookahead == '\r') return false;
    return line_start(s, lexer, valid, width, false);
  }

  // Halfway along a line nothing happens; the places where this may be a
  // line's start after all: after a block's first line break, a '#' line
  // after a token that closed blocks or sections at its start, an indented
  // first line of the file.
  if (recovering) return false;
  bool block_start = valid[INDENT];
  bool comment_line = valid[SECTION_END] && lexer->lookahead == '#';
  bool top_level = valid[INDENT_ERROR] && !valid[DEDENT] && !valid[SECTION_END] && chars > 0;
  if (!block_start && !comment_line && !top_level) return false;
  if (lexer->get_column(lexer) != chars) return false;
  return line_start(s, lexer, valid, width, true);
}
