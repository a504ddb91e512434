/*
 * Tests the table of built-in grammars, first as a list of ids with lookups, then by parsing a
 * small program with each grammar. kExpectedIds is the common reference: the ids from
 * all_grammars() and those of kSamples must both equal it, order included, so adding a grammar
 * means changing the list and writing a sample. The parameterised GrammarSample test runs once per
 * sample, looks its grammar up by id and checks the resulting tree. Two recursive helpers serve
 * it: one searches the tree for a node kind, the other puts the place of a parse error into the
 * failure message.
 */
#include "lang/grammars.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vux {
namespace {

// Kept by hand in byte order and compared position by position, so a new id must go in at its
// sorted place. The underscore sorts before the lower-case letters, which is why c_sharp stands
// before clojure.
const std::vector<std::string_view> kExpectedIds = {
    "asm",     "bash",   "c",        "c_sharp", "clojure", "cmake",   "cpp",      "dart",   "elixir",
    "erlang",  "fortran", "fsharp",  "go",      "graphql", "groovy",  "haskell",  "hcl",    "java",
    "javascript", "julia", "kotlin", "kv",     "lean",    "lua",     "nix",     "objc",   "ocaml",  "perl",
    "php",     "powershell", "proto", "python", "r",       "ruby",    "rust",     "scala",  "smithy",
    "solidity", "starlark", "swift", "tsx",     "verilog", "vhdl",    "yaml",     "zig",
};

// The ids are compared as the table yields them, without sorting first, so one equality catches a
// missing, extra, repeated or misplaced entry.
TEST(Grammars, TheBuiltInSetIsSortedAndComplete) {
  std::vector<std::string_view> ids;
  for (const GrammarEntry& g : all_grammars()) ids.push_back(g.id);
  EXPECT_EQ(ids, kExpectedIds);
}

// Pointers are compared, not contents: a lookup must give the very language object that the
// entry's load() returns. A missing id ends the test at once, a wrong language lets the loop go on
// to the next entry.
TEST(Grammars, LookupByIdReturnsTheEntrysLanguage) {
  for (const GrammarEntry& g : all_grammars()) {
    const TSLanguage* lang = grammar_by_id(g.id);
    ASSERT_NE(lang, nullptr) << g.id;
    EXPECT_EQ(lang, g.load()) << g.id;
  }
}

TEST(Grammars, LookupOfUnknownIdsFails) {
  // Plugin ids that are not grammar ids, near misses and the empty id.
  using namespace std::string_view_literals;
  // The near misses probe different slips: Python differs only in case, pythonx and pytho are one
  // letter longer or shorter than a real id, and a and zzz sort before the first id and after the
  // last. The sv suffix keeps the NUL in the last one, making it two bytes long; as a plain C
  // string it would end at the NUL and find the c grammar.
  for (std::string_view id : {""sv, "typescript"sv, "csharp"sv, "openapi"sv, "kivy"sv, "Python"sv, "pythonx"sv,
                              "pytho"sv, "a"sv, "zzz"sv, "c\0"sv}) {
    EXPECT_EQ(grammar_by_id(id), nullptr) << "'" << id << "'";
  }
}

// The set holds the languages met so far. When two ids load the same object, the insertion for the
// second one fails and the message names that id.
TEST(Grammars, EachGrammarIsADistinctLanguage) {
  std::set<const TSLanguage*> seen;
  for (const GrammarEntry& g : all_grammars()) EXPECT_TRUE(seen.insert(g.load()).second) << g.id;
}

// A small, ordinary program per grammar: a definition and a call where the language has
// them. Every one must parse without a single error or missing node, into a tree with the
// grammar's root kind and a node of a kind typical of that language (which also tells
// when an id is wired to the wrong grammar). The newline after R"src( is not part of the
// program: the asm grammar, for one, rejects a file that starts with a blank line.
struct Sample {
  // Serves both as the lookup id and as the test's name suffix. GoogleTest accepts only letters,
  // digits and underscores there, and each name must be unique.
  std::string_view grammar;
  std::string_view root_kind;
  // Must be the kind of a named node, since contains_kind does not visit anonymous tokens, and
  // should differ from the root kind, which would match at the root itself.
  std::string_view inner_kind;
  // A view of a string literal, which lives as long as the program, so copies of a Sample stay
  // valid.
  std::string_view raw;

  // Drops at most one leading newline, so a program that needs a blank first line could still have
  // one. The positions in first_problem therefore count from the first line of the program as
  // written in the table.
  std::string_view source() const { return raw.substr(raw.starts_with('\n') ? 1 : 0); }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Sample. It makes a failing parameter show as its id; without it the struct would be printed as
// raw bytes.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.grammar; }

// Rows follow the order of kExpectedIds. When a program is edited, it must keep a construct that
// yields its inner kind: the hcl sample, for instance, needs its call to upper or format to
// produce a function_call node.
const Sample kSamples[] = {
    {"asm", "program", "label", R"src(
main:
    mov rax, 1
    call print
    ret
)src"},
    {"bash", "program", "function_definition", R"src(
greet() {
  local name="$1"
  echo "hello ${name}"
}
for who in world moon; do
  greet "$who"
done
)src"},
    {"c", "translation_unit", "function_definition", R"src(
#include <stdio.h>

static int square(int x) { return x * x; }

int main(void) {
  printf("%d\n", square(3));
  return 0;
}
)src"},
    {"c_sharp", "compilation_unit", "method_declaration", R"src(
using System;

namespace Demo {
  class Program {
    static int Square(int x) => x * x;

    static void Main(string[] args) {
      Console.WriteLine(Square(3));
    }
  }
}
)src"},
    {"clojure", "source", "vec_lit", R"src(
(ns demo.core)

(defn square [x] (* x x))

(println (square 3))
)src"},
    {"cmake", "source_file", "function_def", R"src(
cmake_minimum_required(VERSION 3.20)
function(greet name)
  message(STATUS "hello ${name}")
endfunction()
greet(world)
)src"},
    {"cpp", "translation_unit", "class_specifier", R"src(
#include <iostream>
#include <vector>

namespace demo {
class Counter {
 public:
  void add(int n) { total_ += n; }
  int total() const { return total_; }

 private:
  int total_ = 0;
};
}  // namespace demo

int main() {
  demo::Counter c;
  for (int n : std::vector<int>{1, 2, 3}) c.add(n);
  std::cout << c.total() << '\n';
}
)src"},
    {"dart", "program", "class_definition", R"src(
int square(int x) => x * x;

class Greeter {
  void greet(String name) {
    print('Hello, $name');
  }
}

void main() {
  Greeter().greet(square(3).toString());
}
)src"},
    {"elixir", "source", "do_block", R"src(
defmodule Greeter do
  def hello(name) do
    IO.puts("Hello, " <> name)
  end
end

Greeter.hello("world")
)src"},
    {"erlang", "source_file", "fun_decl", R"src(
-module(greet).
-export([hello/1]).

hello(Name) ->
    io:format("Hello, ~s~n", [Name]).
)src"},
    {"fortran", "translation_unit", "subroutine", R"src(
program main
  implicit none
  call greet()
contains
  subroutine greet()
    print *, 'hello'
  end subroutine greet
end program main
)src"},
    {"fsharp", "file", "function_or_value_defn", R"src(
module Demo

let square x = x * x

printfn "%d" (square 3)
)src"},
    {"go", "source_file", "function_declaration", R"src(
package main

import "fmt"

func square(x int) int { return x * x }

func main() {
	fmt.Println(square(3))
}
)src"},
    {"graphql", "source_file", "operation_definition", R"src(
type Query {
  user(id: ID!): User
}

query GetUser {
  user(id: "1") {
    name
  }
}
)src"},
    {"groovy", "program", "function_definition", R"src(
def greet(String name) {
  println "Hello, ${name}"
}

greet("world")
)src"},
    {"haskell", "haskell", "function", R"src(
module Main where

square :: Int -> Int
square x = x * x

main :: IO ()
main = print (square 3)
)src"},
    {"hcl", "config_file", "function_call", R"src(
variable "name" {
  default = "world"
}

output "greeting" {
  value = upper(format("hello %s", var.name))
}
)src"},
    {"java", "program", "method_declaration", R"src(
public class Main {
  static int square(int x) { return x * x; }

  public static void main(String[] args) {
    System.out.println(square(3));
  }
}
)src"},
    {"javascript", "program", "arrow_function", R"src(
function square(x) {
  return x * x;
}

const items = [1, 2, 3].map((n) => square(n));
console.log(items);
)src"},
    {"julia", "source_file", "function_definition", R"src(
function square(x)
    return x * x
end

println(square(3))
)src"},
    {"kotlin", "source_file", "function_declaration", R"src(
fun square(x: Int): Int = x * x

fun main() {
    println(square(3))
}
)src"},
    {"kv", "source_file", "inline_property", R"src(
#:import Factory kivy.factory.Factory

<Greeter@BoxLayout>:
    Button:
        text: root.greeting(app.name)
        on_press: root.greet(); app.popup().open()
)src"},
    {"lean", "module", "definition", R"src(
def square (x : Nat) : Nat := x * x

#eval square 3
)src"},
    {"lua", "chunk", "function_declaration", R"src(
local function square(x)
  return x * x
end

print(square(3))
)src"},
    {"nix", "source_code", "function_expression", R"src(
let
  square = x: x * x;
in
{
  result = square 3;
}
)src"},
    {"objc", "translation_unit", "class_implementation", R"src(
#import <Foundation/Foundation.h>

@interface Greeter : NSObject
- (void)greet:(NSString *)name;
@end

@implementation Greeter
- (void)greet:(NSString *)name {
  NSLog(@"Hello, %@", name);
}
@end

int main(void) {
  [[Greeter new] greet:@"world"];
  return 0;
}
)src"},
    {"ocaml", "compilation_unit", "let_binding", R"src(
let square x = x * x

let () = print_int (square 3)
)src"},
    {"perl", "source_file", "function_definition", R"src(
use strict;
use warnings;

sub square {
    my ($x) = @_;
    return $x * $x;
}

print square(3), "\n";
)src"},
    {"php", "program", "function_definition", R"src(
<?php

function square(int $x): int {
    return $x * $x;
}

echo square(3);
)src"},
    {"powershell", "program", "function_statement", R"src(
function Get-Square {
    param([int]$X)
    return $X * $X
}

Write-Output (Get-Square -X 3)
)src"},
    {"proto", "source_file", "service", R"src(
syntax = "proto3";

package demo;

message Request { string name = 1; }
message Reply { string greeting = 1; }

service Greeter {
  rpc SayHello (Request) returns (Reply);
}
)src"},
    {"python", "module", "class_definition", R"src(
import sys


def square(x):
    return x * x


class Greeter:
    def greet(self, name):
        print(f"hello {name}", file=sys.stderr)


Greeter().greet(str(square(3)))
)src"},
    {"r", "program", "function_definition", R"src(
square <- function(x) {
  x * x
}

print(square(3))
)src"},
    {"ruby", "program", "method", R"src(
class Greeter
  def greet(name)
    puts "Hello, #{name}"
  end
end

Greeter.new.greet("world")
)src"},
    {"rust", "source_file", "macro_invocation", R"src(
fn square(x: i32) -> i32 {
    x * x
}

fn main() {
    println!("{}", square(3));
}
)src"},
    {"scala", "compilation_unit", "object_definition", R"src(
object Main {
  def square(x: Int): Int = x * x

  def main(args: Array[String]): Unit = {
    println(square(3))
  }
}
)src"},
    {"smithy", "idl", "operation_statement", R"src(
namespace example.weather

service Weather {
    version: "2006-03-01",
    operations: [GetCity]
}

operation GetCity {
    input: GetCityInput
}

structure GetCityInput {
    @required
    cityId: String
}
)src"},
    {"solidity", "source_file", "contract_declaration", R"src(
// SPDX-License-Identifier: MIT
pragma solidity ^0.8.0;

contract Counter {
    uint256 private count;

    function increment() public {
        count = add(count, 1);
    }

    function add(uint256 a, uint256 b) internal pure returns (uint256) {
        return a + b;
    }
}
)src"},
    {"starlark", "module", "function_definition", R"src(
def square(x):
    return x * x

cc_library(
    name = "demo",
    srcs = ["demo.cc"],
    copts = [str(square(3))],
)
)src"},
    {"swift", "source_file", "function_declaration", R"src(
func square(_ x: Int) -> Int {
    return x * x
}

print(square(3))
)src"},
    {"tsx", "program", "interface_declaration", R"src(
interface Props {
  name: string;
}

function Greeting({ name }: Props) {
  return <h1>Hello, {name}</h1>;
}

export const render = (name: string) => Greeting({ name });
)src"},
    {"verilog", "source_file", "module_declaration", R"src(
module counter(input clk, output reg [3:0] count);
  always @(posedge clk) begin
    count <= count + 1;
  end
endmodule

module top;
  reg clk;
  wire [3:0] count;
  counter u0(.clk(clk), .count(count));
endmodule
)src"},
    {"vhdl", "design_file", "process_statement", R"src(
library ieee;
use ieee.std_logic_1164.all;

entity blinker is
  port (clk : in std_logic; led : out std_logic);
end entity blinker;

architecture rtl of blinker is
  function invert(x : std_logic) return std_logic is
  begin
    return not x;
  end function;
  signal state : std_logic := '0';
begin
  process (clk)
  begin
    if rising_edge(clk) then
      state <= invert(state);
    end if;
  end process;
  led <= state;
end architecture rtl;
)src"},
    {"yaml", "stream", "block_mapping_pair", R"src(
openapi: 3.0.0
info:
  title: Demo
  version: "1.0"
paths:
  /users/{id}:
    get:
      operationId: getUser
      responses:
        "200":
          description: ok
)src"},
    {"zig", "source_file", "function_declaration", R"src(
const std = @import("std");

fn square(x: i32) i32 {
    return x * x;
}

pub fn main() void {
    std.debug.print("{d}\n", .{square(3)});
}
)src"},
};

TEST(Grammars, EveryGrammarHasASample) {
  std::vector<std::string_view> sampled;
  for (const Sample& s : kSamples) sampled.push_back(s.grammar);
  // Comparing whole vectors also rejects a second sample for the same grammar and a row out of
  // order, not just a missing one.
  EXPECT_EQ(sampled, kExpectedIds);
}

// The first node that is an error or a missing token, as "kind at row:column".
std::string first_problem(TSNode node) {
  // The node itself is tested before its children, so the outermost error on the path is reported
  // and not something nested inside it.
  if (ts_node_is_error(node) || ts_node_is_missing(node)) {
    TSPoint p = ts_node_start_point(node);
    // Tree-sitter counts rows and columns from zero, and columns in bytes. A node at row 0, column
    // 4 is reported as 1:5.
    return std::string(ts_node_is_missing(node) ? "missing " : "") + ts_node_type(node) + " at " +
           std::to_string(p.row + 1) + ":" + std::to_string(p.column + 1);
  }
  // All children are visited, not only the named ones, because a missing token such as a semicolon
  // is an anonymous node.
  for (uint32_t i = 0; i < ts_node_child_count(node); ++i) {
    TSNode child = ts_node_child(node, i);
    // The error flag covers a node's whole subtree, so the first flagged child leads to the first
    // problem and the search never has to back up.
    if (ts_node_has_error(child)) return first_problem(child);
  }
  // Reached when no child carries the flag either, which is also the answer for a tree without
  // errors; it keeps the failure message from being empty.
  return "error flag without an error node";
}

// A depth-first search that starts with the node itself and stops at the first match.
bool contains_kind(TSNode node, std::string_view kind) {
  if (kind == ts_node_type(node)) return true;
  // The type of an anonymous token is its own text, so a keyword spelled like the wanted kind
  // could match by accident; staying with named children avoids that.
  for (uint32_t i = 0; i < ts_node_named_child_count(node); ++i)
    if (contains_kind(ts_node_named_child(node, i), kind)) return true;
  return false;
}

// Holds no state of its own; it only ties the tests below to the Sample parameter type.
class GrammarSample : public ::testing::TestWithParam<Sample> {};

TEST_P(GrammarSample, LoadsAndParsesWithoutErrors) {
  const Sample& sample = GetParam();
  const TSLanguage* lang = grammar_by_id(sample.grammar);
  // Stops the test here, since the calls below need a language to work on.
  ASSERT_NE(lang, nullptr);

  // Read before the language is set, because ts_parser_set_language answers only true or false. If
  // the version is outside 13 to 15, the failed check shows the actual number.
  uint32_t abi = ts_language_abi_version(lang);
  EXPECT_GE(abi, 13u);
  EXPECT_LE(abi, 15u);

  // A failed ASSERT returns from the test body, so the parser and the tree are held by smart
  // pointers with the library's own delete functions and are released on that path too.
  std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser(ts_parser_new(), ts_parser_delete);
  ASSERT_TRUE(ts_parser_set_language(parser.get(), lang));
  // The null argument means that there is no earlier tree to reuse. The text is passed with its
  // length in bytes, and both calls to source() view the same literal, so the pointer and the size
  // belong together.
  std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
      ts_parser_parse_string(parser.get(), nullptr, sample.source().data(),
                             static_cast<uint32_t>(sample.source().size())),
      ts_tree_delete);
  ASSERT_NE(tree, nullptr);

  // The node refers into the tree and does not own it, so the tree must outlive each node taken
  // from it.
  TSNode root = ts_tree_root_node(tree.get());
  // The streamed message is evaluated only when the check fails, so first_problem normally does
  // not run.
  EXPECT_FALSE(ts_node_has_error(root)) << first_problem(root);
  // One side is a string_view, so this compares the text of the kinds; with two C strings it would
  // compare addresses.
  EXPECT_EQ(ts_node_type(root), sample.root_kind);
  // Some grammars share a root kind, such as translation_unit for c, cpp, objc and fortran, so the
  // check above cannot tell them apart. A class_specifier for cpp or a class_implementation for
  // objc can.
  EXPECT_TRUE(contains_kind(root, sample.inner_kind)) << "no " << sample.inner_kind << " node";
}

// Makes one test per row, so a grammar that fails does not hide the results of the others.
INSTANTIATE_TEST_SUITE_P(AllGrammars, GrammarSample, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                           // The id replaces the default numeric suffix, giving names that end in
                           // /c_sharp or /yaml, so a single grammar can be picked with a test
                           // filter and keeps its name when rows are added.
                           return std::string(info.param.grammar);
                         });

}  // namespace
}  // namespace vux
