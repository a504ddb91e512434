// The kv language of the Kivy toolkit: rules (<Class>:), widget trees
// (Class:), properties whose values are Python expressions, canvas blocks,
// "#:" directives and "# section:" folds. Indentation and the ends of
// sections come from the external scanner (scanner.c).
//
// Python inside property values is not parsed as Python: an expression is a
// flat run of tokens with bracketed groups, which is all the kv walker reads.
// The grammar is tolerant; what it cannot read becomes error nodes.
//
// Regenerate parser.c with scripts/regenerate-kv-grammar after any change.

const PUNCTUATION = [',', ':', '@', '.', ';', '='];

const OPERATORS = [
  '+', '-', '*', '/', '%', '&', '|', '^', '~', '<', '>',
  '**', '//', '->', '<<', '<=', '>>', '>=', '==', '!=', ':=',
];

// What a bracketed group or an expression is made of.
const expressionParts = $ => [
  $.identifier,
  $.comment,
  $.line_continuation,
  $.number,
  $.string,
  $.operator,
  $.punctuation,
  $.parenthesized_expression,
  $.list_expression,
  $.dictionary_expression,
];

// A property is `name:` with an optional leading "-", then what follows.
const propertyHead = $ => [optional('-'), field('name', $.property_name), ':'];

module.exports = grammar({
  name: 'kivy',

  extras: _ => [/[ \t\f]/],

  externals: $ => [$._indent, $._dedent, $._indent_error, $._section_end],

  word: $ => $.identifier,

  conflicts: $ => [
    // A comment may stand alone or lead the section whose marker follows it.
    [$.source_file, $.section],
    [$._body_item, $.section],
    // What follows `name:` decides which property it heads; dynamic
    // precedence prefers a value on the same line, then an indented block,
    // then an indented expression.
    [$.inline_property, $.empty_property],
    [$.empty_property, $.property_block, $.multiline_property],
    // An indented line under `name:`: a property of a block, or the text of
    // an indented expression.
    [$.property_name, $._expression_part],
    [$._body_item, $._expression_part],
    [$.section, $._body_item, $._expression_part],
  ],

  rules: {
    source_file: $ => repeat(choice(
      $._newline,
      $.comment,
      $.directive,
      $.section,
      $.rule,
      $.widget,
      $.indentation_error,
    )),

    section: $ => seq(
      repeat(seq(field('comment', alias($.comment, $.section_leading_comment)), $._newline)),
      field('marker', $.section_marker),
      field('name', $.section_name),
      repeat(field('comment', $.section_continuation)),
      field('fold', $.section_fold),
    ),

    section_fold: $ => seq(
      repeat($._newline),
      choice($._section_end, field('body', $.section_body)),
    ),

    section_body: $ => seq(repeat1($._section_body_item), $._section_end),

    // Blank lines after a section's marker line belong to its fold, not to
    // its body.
    _section_body_item: $ => choice(
      prec(-1, $._newline),
      $.comment,
      $.directive,
      $.rule,
      $.widget,
      $.canvas_block,
      $.property,
      $.indentation_error,
    ),

    rule: $ => seq(
      '<',
      $.selector,
      repeat(seq(',', $.selector)),
      '>',
      optional(':'),
      field('body', $.block),
    ),

    selector: $ => seq(
      field('name', $.class_name),
      optional(seq(
        '@',
        field('base', $.class_name),
        repeat(seq('+', field('base', $.class_name))),
      )),
    ),

    widget: $ => seq(field('name', $.class_name), ':', field('body', $.block)),

    // The line break before the first line usually comes as the padding of
    // the _indent, which the scanner makes at the end of the line before.
    block: $ => seq(
      repeat($._newline),
      $._indent,
      repeat($._body_item),
      $._dedent,
    ),

    _body_item: $ => choice(
      $._newline,
      $.comment,
      $.directive,
      $.section,
      $.rule,
      $.widget,
      $.canvas_block,
      $.property,
      $.indentation_error,
    ),

    indentation_error: $ => $._indent_error,

    canvas_block: $ => seq(field('name', $.canvas_name), ':', field('body', $.block)),

    canvas_name: _ => choice('canvas', 'canvas.before', 'canvas.after'),

    property: $ => choice(
      $.inline_property,
      $.multiline_property,
      $.property_block,
      $.empty_property,
    ),

    inline_property: $ => prec.dynamic(3, seq(...propertyHead($), field('value', $.expression))),

    property_block: $ => prec.dynamic(2, seq(...propertyHead($), field('body', $.block))),

    multiline_property: $ => prec.dynamic(1, seq(
      ...propertyHead($),
      field('value', $.multiline_expression),
    )),

    empty_property: $ => seq(...propertyHead($)),

    multiline_expression: $ => seq(
      repeat($._newline),
      $._indent,
      $.expression,
      repeat($._newline),
      $._dedent,
    ),

    property_name: $ => seq($.identifier, repeat(seq('.', $.identifier))),

    // A value runs to the end of its line: its parts never start the next item.
    expression: $ => prec.right(repeat1($._expression_part)),

    _expression_part: $ => choice(...expressionParts($)),

    parenthesized_expression: $ => seq('(', repeat(choice($._newline, $._expression_part)), ')'),

    list_expression: $ => seq('[', repeat(choice($._newline, $._expression_part)), ']'),

    dictionary_expression: $ => seq('{', repeat(choice($._newline, $._expression_part)), '}'),

    punctuation: _ => choice(...PUNCTUATION),

    // --- tokens ---

    identifier: _ => /[A-Za-z_][A-Za-z0-9_]*/,

    // A keyword of the word token: where a class name is expected, a word
    // that starts with a capital letter or '_' is one.
    class_name: _ => token(prec(1, /[A-Z_][A-Za-z0-9_]*/)),

    comment: _ => token(seq('#', optional(seq(/[^:\r\n]/, /[^\r\n]*/)))),

    directive: _ => token(seq('#:', /[^\r\n]*/)),

    // Wins over a comment where both may stand.
    section_marker: _ => token(prec(1, seq('#', /[ \t]*/, 'section', ':', /[ \t]*/))),

    section_name: _ => /[^\r\n]+/,

    // A '#' comment line right under a section's marker line, with the line
    // break before it (a bare '#' or a "#:" directive line is not one).
    section_continuation: _ => token(seq(/\r?\n/, /[ \t]*/, '#', /[^:\r\n]/, /[^\r\n]*/)),

    // With the blanks that indent the continued line: the value goes on
    // there, and no indentation may be read from it.
    line_continuation: _ => token(seq('\\', /\r?\n/, /[ \t]*/)),

    number: _ => token(choice(
      /0[xX][0-9a-fA-F_]+/,
      /0[oO][0-7_]+/,
      /0[bB][01_]+/,
      seq(
        choice(
          seq(/[0-9][0-9_]*/, optional(seq('.', optional(/[0-9][0-9_]*/)))),
          seq('.', /[0-9][0-9_]*/),
        ),
        optional(seq(/[eE]/, optional(/[+-]/), /[0-9][0-9_]*/)),
        optional(/[jJ]/),
      ),
    )),

    string: _ => token(seq(
      optional(/[BFRUbfru]+/),
      choice(
        seq('"""', repeat(choice(/[^"\\]/, /\\(.|\r?\n)/, /"[^"\\]/, /""[^"\\]/, /"\\(.|\r?\n)/, /""\\(.|\r?\n)/)), '"""'),
        seq("'''", repeat(choice(/[^'\\]/, /\\(.|\r?\n)/, /'[^'\\]/, /''[^'\\]/, /'\\(.|\r?\n)/, /''\\(.|\r?\n)/)), "'''"),
        seq('"', repeat(choice(/[^"\\\r\n]/, /\\(.|\r?\n)/)), '"'),
        seq("'", repeat(choice(/[^'\\\r\n]/, /\\(.|\r?\n)/)), "'"),
      ),
    )),

    operator: _ => token(choice(...OPERATORS)),

    _newline: _ => /\r?\n/,
  },
});
