"""The local-scope step of resolution, through vux.analyze: before any import, include
or look-up by name, a called or referenced name is what the scope around its site
makes it (a parameter, a property, a `using` declaration, a scope function's lambda).
Each row is a small tree with the wrong edge it must not give beside an edge of the
same tree that must stay, so that no row passes by resolving nothing."""
import subprocess
import sys

import pytest

from graph_rows import analyze, edge_rows, write


def rows(graph):
    """(src, dst, via, confidence) per edge, by qualified name."""
    return {(src, dst, via, conf) for src, dst, via, conf, *_ in edge_rows(graph)}


def pairs(graph):
    return {(src, dst) for src, dst, *_ in rows(graph)}


CASES = [
    # A block's `using` declaration names the callee: the library's pow, not
    # the function the call is written in.
    pytest.param({
        "a.cpp": """\
            #include <cmath>
            namespace N {
            struct A { double v; };
            double pow(const A& x, double y) {
              using std::pow;
              return pow(x.v, y);
            }
            double twice(const A& x) { return pow(x, 2.0); }
            }
            """,
    }, {}, [("N::pow", "N::pow")], [("N::twice", "N::pow", "direct", "high")], id="cpp-using-declaration"),
    # The same, with the named callee in the tree: the declaration reaches it,
    # written with the namespace the caller stands in left out.
    pytest.param({
        "m.cpp": """\
            namespace lib { namespace detail { int clamp(int v) { return v; } } }
            namespace lib {
            int clamp(int v) {
              using detail::clamp;
              return clamp(v);
            }
            }
            """,
    }, {}, [("lib::clamp", "lib::clamp")], [("lib::clamp", "lib::detail::clamp", "direct", "high")],
        id="cpp-using-declaration-in-tree"),
    # A field's type keeps its namespace: ext::Lock's acquire is no call of
    # mine::Lock's own; a pointer to the class itself still is.
    pytest.param({
        "lock.h": """\
            namespace ext { class Lock { public: void acquire(); }; }
            namespace mine {
            class Lock {
             public:
              void acquire();
              void release();
             private:
              ext::Lock inner_;
              mine::Lock* next_;
            };
            }
            """,
        "lock.cpp": """\
            #include "lock.h"
            namespace mine {
            void Lock::acquire() {
              inner_.acquire();
              next_->release();
            }
            void Lock::release() {}
            }
            """,
    }, {}, [("mine::Lock::acquire", "mine::Lock::acquire")],
        [("mine::Lock::acquire", "mine::Lock::release", "direct", "high")], id="cpp-field-keeps-namespace"),
    # A member function needs an object: a free function's bare call never
    # reaches the methods of a class a header declares, while a method's
    # bare call reaches its own class's.
    pytest.param({
        "store.h": """\
            class Store {
             public:
              Store();
              void remove(int f);
              int size() const;
              void clear();
            };
            int size(const Store& s);
            """,
        "store.cpp": """\
            #include "store.h"
            Store::Store() {}
            void Store::remove(int f) {}
            int Store::size() const { return 0; }
            void Store::clear() { remove(1); size(); }
            int size(const Store& s) { return s.size(); }
            void trim(int f) { remove(f); }
            """,
        "main.cpp": """\
            #include <vector>
            #include "store.h"
            void drop(int f, const Store& s) {
              remove(f);
              size(s);
            }
            """,
    }, {}, [("drop", "Store::remove"), ("drop", "Store::size"), ("trim", "Store::remove")],
        [("Store::clear", "Store::remove", "direct", "high"), ("drop", "size", "direct", "high")],
        id="cpp-free-function-bare-call"),
    # A `using` declaration that names a class names its constructors: a
    # call of the class's name builds one, not a namesake class's.
    pytest.param({
        "err.h": """\
            namespace geo { namespace util {
            class BadArgument { public: BadArgument(const char* m); };
            } }
            namespace other {
            class BadArgument { public: BadArgument(const char* m) {} };
            }
            """,
        "err.cpp": """\
            #include "err.h"
            namespace geo { namespace util {
            BadArgument::BadArgument(const char* m) {}
            } }
            """,
        "use.cpp": """\
            #include "err.h"
            void check(int v) {
              using geo::util::BadArgument;
              if (v) throw BadArgument("bad");
            }
            """,
    }, {}, [("check", "other::BadArgument::BadArgument")],
        [("check", "geo::util::BadArgument::BadArgument", "direct", "medium")], id="cpp-using-names-a-class"),
    # So does a function of a namespace, written in the namespace's body in
    # a header or a source file: a namespace is no class. A member of the
    # class the caller's own name runs through (a struct with static
    # members and nothing else that shows it a class) stays reached.
    pytest.param({
        "store.h": """\
            namespace app {
            class Store {
             public:
              Store();
              void remove(int f);
              int size() const;
              void clear();
            };
            int size(const Store& s);
            inline void wipe(int f) { remove(f); }
            struct Pick {
              static int first(int v) { return second(v) + 1; }
              static int second(int v) { return v; }
            };
            }
            """,
        "store.cpp": """\
            #include "store.h"
            namespace app {
            Store::Store() {}
            void Store::remove(int f) {}
            int Store::size() const { return 0; }
            void Store::clear() { remove(1); size(); }
            int size(const Store& s) { return s.size(); }
            void trim(int f) { remove(f); }
            }
            """,
        "main.cpp": """\
            #include "store.h"
            namespace app {
            namespace tools {
            void drop(int f, const Store& s) {
              remove(f);
              size(s);
            }
            }
            }
            """,
        # A body written after a macro's name alone (a test macro that
        # declares a class of the fixture) is no free function.
        "store_test.cpp": """\
            #include "store.h"
            TEST_F(StoreTest, Removes) { remove(1); }
            namespace app {
            TEST_F(StoreTest, Clears) { clear(); }
            }
            """,
        # So is a member written under its owner's name, an owner the file
        # knows by a typedef alone.
        "store_data.cpp": """\
            #include "store.h"
            namespace app {
            struct StoreData : Store { int fill() { return 1; } };
            typedef StoreData object;
            void object::check ()
            {
              fill();
            }
            }
            """,
    }, {}, [("app::tools::drop", "app::Store::remove"), ("app::tools::drop", "app::Store::size"),
            ("app::trim", "app::Store::remove"), ("app::wipe", "app::Store::remove")],
        [("app::Store::clear", "app::Store::remove", "direct", "high"),
         ("app::Pick::first", "app::Pick::second", "direct", "high"),
         ("app::tools::drop", "app::size", "direct", "high"),
         ("TEST_F", "app::Store::remove", "direct", "high"), ("app::TEST_F", "app::Store::clear", "direct", "high"),
         ("app::object::check", "app::StoreData::fill", "direct", "high")],
        id="cpp-namespace-function-bare-call"),
    # A property of the class (or a parameter) shadows the package an import
    # opens under its name: `model.save` is Repo's save.
    pytest.param({
        "x/model/Fns.kt": "package x.model\n\nfun save(n: Int) {}\n",
        "app/Svc.kt": """\
            package app

            import x.model.*

            class Repo {
                fun save(n: Int) {}
            }

            class Svc(val model: Repo) {
                fun go() {
                    model.save(1)
                }
            }

            fun use(model: Repo) {
                model.save(2)
            }
            """,
    }, {}, [("app.Svc.go", "x.model.save"), ("app.use", "x.model.save")],
        [("app.Svc.go", "app.Repo.save", "direct", "high"), ("app.use", "app.Repo.save", "direct", "high")],
        id="kotlin-property-shadows-package"),
    # A scope function with its lambda is the library's; what the lambda calls
    # stays the caller's, and a call of run without a lambda is the method.
    pytest.param({
        "Run.kt": """\
            package app

            class Box {
                fun fill() {}
                fun run() {
                    run {
                        fill()
                    }
                }
                fun let(n: Int): Int {
                    return n.let { it + 1 }
                }
                fun also(b: Box) {
                    b.also { it.fill() }
                    with(b) { fill() }
                }
                fun other() {
                    run()
                }
            }
            """,
    }, {}, [("app.Box.run", "app.Box.run"), ("app.Box.let", "app.Box.let"), ("app.Box.also", "app.Box.also"),
            ("app.Box.also", "app.Box.run")],
        [("app.Box.run", "app.Box.fill", "direct", "high"), ("app.Box.other", "app.Box.run", "direct", "high"),
         ("app.Box.also", "app.Box.fill", "direct", "high")],
        id="kotlin-scope-functions"),
    # Inside `apply`'s lambda a bare call is first the receiver's method, not
    # a function of the caller's file of that name.
    pytest.param({
        "app/Repo.kt": "package app\n\nclass Repo {\n    fun save(n: Int) {}\n}\n",
        "app/Use.kt": """\
            package app

            fun save(n: Int) {}

            fun fill(repo: Repo) {
                repo.apply { save(1) }
            }

            fun plain() {
                save(2)
            }
            """,
    }, {}, [("app.fill", "app.save")],
        [("app.fill", "app.Repo.save", "direct", "medium"), ("app.plain", "app.save", "direct", "high")],
        id="kotlin-lambda-receiver-first"),
    # A method called inside a macro's arguments on an expression is a method
    # call: never the free function of its name.
    pytest.param({
        "src/lib.rs": """\
            pub fn count() -> usize {
                println!("{}", (0..3).count());
                println!("{}", make().len());
                helper()
            }

            pub fn len() -> usize { 0 }

            fn make() -> Vec<u8> { Vec::new() }

            pub fn helper() -> usize {
                println!("{}", count());
                0
            }
            """,
    }, {}, [("crate::count", "crate::count")],
        [("crate::helper", "crate::count", "direct", "high"), ("crate::count", "crate::make", "direct", "high")],
        id="rust-method-in-macro"),
    # The receiver of a method called in a macro's arguments on a call's result
    # is that call, whatever paths its arguments write, and with the `?` after it.
    pytest.param({
        "src/lib.rs": """\
            pub struct Group;
            impl Group { pub const WIDTH: usize = 4; }
            pub struct Bucket { p: usize }
            impl Bucket {
                pub fn step(&self, n: usize) -> Bucket { Bucket { p: self.p + n } }
                pub fn jump(&self, n: usize) -> Bucket { Bucket { p: self.p * n } }
            }
            pub struct Range { data: Bucket }
            impl Range {
                pub fn split(&self) {
                    assert_eq!(self.data.step(Group::WIDTH).jump(2).p, 8);
                }
            }
            pub struct Hasher;
            impl Hasher {
                pub fn update(&mut self) -> Result<&mut Hasher, ()> { Ok(self) }
                pub fn finalize(&self) -> u8 { 0 }
            }
            pub fn digest(h: &mut Hasher) -> Result<(), ()> {
                assert_eq!(h.update()?.finalize(), 0);
                Ok(())
            }
            """,
    }, {}, [],
        [("crate::Range::split", "crate::Bucket::jump", "direct", "medium"),
         ("crate::digest", "crate::Hasher::finalize", "direct", "medium")],
        id="rust-method-on-a-call-in-macro"),
    # `this` is no word of Rust's for the object: a parameter named so is a
    # value, and its method call no call of the function it stands in; a
    # method's `self` still is its object.
    pytest.param({
        "src/lib.rs": """\
            pub struct Span { lo: usize }
            impl Span {
                pub fn width(&self) -> usize { self.lo }
                pub fn grow(&self) -> usize { self.width() + 1 }
            }
            pub fn width(this: &Span) -> usize { this.width() }
            """,
    }, {}, [("crate::width", "crate::width")],
        [("crate::width", "crate::Span::width", "direct", "high"),
         ("crate::Span::grow", "crate::Span::width", "direct", "high")],
        id="rust-this-parameter"),
    # A bare call in a method reaches the method of the caller's own class
    # before a namesake of another class of the file; a method with a body
    # is what the call reaches, and an override below it is dispatch.
    pytest.param({
        "p/Shapes.java": """\
            package p;
            class Shape {
              double area() { return 0; }
              double twice() { return area() * 2; }
            }
            class Square extends Shape {
              double area() { return 4; }
              double half() { return area() / 2; }
            }
            """,
    }, {}, [("p.Shape.twice", "p.Square.area"), ("p.Square.half", "p.Shape.area")],
        [("p.Shape.twice", "p.Shape.area", "direct", "high"),
         ("p.Square.half", "p.Square.area", "direct", "high")],
        id="java-own-class-first"),
    # The class's own method without a body: the call reaches it and, at
    # medium, the implementations below the class, in its file or another.
    pytest.param({
        "p/Shapes.java": """\
            package p;
            abstract class Shape {
              abstract double area();
              double twice() { return area() * 2; }
            }
            class Square extends Shape {
              double area() { return 4; }
            }
            class Plate {
              double area() { return 9; }
            }
            """,
        "p/Circle.java": """\
            package p;
            class Circle extends Shape {
              double area() { return 3; }
            }
            """,
    }, {}, [("p.Shape.twice", "p.Plate.area")],
        [("p.Shape.twice", "p.Shape.area", "direct", "high"),
         ("p.Shape.twice", "p.Square.area", "direct", "medium"),
         ("p.Shape.twice", "p.Circle.area", "direct", "medium")],
        id="java-own-abstract-implementations"),
    # Own methods hide no overload of another number of arguments: an
    # anonymous class's minSize() calling minSize(set) reaches the static
    # one-argument method its base class declares.
    pytest.param({
        "p/Sets.java": """\
            package p;
            import java.util.Set;
            class Sets {
              abstract static class View {
                static int minSize(Set<?> set) { return set.size(); }
                abstract int minSize();
              }
              static View union(Set<?> a, Set<?> b) {
                return new View() {
                  int minSize() { return Math.max(minSize(a), minSize(b)); }
                };
              }
            }
            """,
    }, {}, [],
        [("p.Sets.minSize", "p.Sets.View.minSize", "direct", "high")],
        id="java-own-methods-hide-no-overload"),
    # Kotlin: a member answers a bare call before another class's member of
    # its name; a top-level function is reached where no member has it.
    pytest.param({
        "a/Jobs.kt": """\
            package a
            class Job {
                fun cancel() {}
                fun stop() { cancel() }
                fun halt() { reset() }
            }
            class Scope {
                fun cancel() {}
            }
            fun reset() {}
            """,
    }, {}, [("a.Job.stop", "a.Scope.cancel")],
        [("a.Job.stop", "a.Job.cancel", "direct", "high"),
         ("a.Job.halt", "a.reset", "direct", "high")],
        id="kotlin-own-class-first"),
    # A use declaration in a block names the callee of the block's bare calls, in
    # nested functions too: the imported function, not the caller of its name. A
    # path that reaches its function through a glob re-export is followed; one into
    # another crate names a function outside the run.
    pytest.param({
        "src/lib.rs": """\
            pub mod streaming {
                pub fn take(n: usize) -> usize { n }
                pub fn tag(n: usize) -> usize { n }
            }
            pub mod visit {
                mod dfs {
                    pub fn depth_first_search(n: usize) -> usize { n }
                }
                pub use self::dfs::*;
            }
            pub fn take(i: usize) -> usize {
                use crate::streaming::take;
                take(i)
            }
            pub fn tag(i: usize) -> usize {
                use crate::streaming::tag as t;
                fn inner(i: usize) -> usize { t(i) + tag(i) }
                inner(i)
            }
            pub fn depth_first_search(i: usize) -> usize {
                use crate::visit::depth_first_search;
                depth_first_search(i)
            }
            pub fn swap(a: &mut u8, b: &mut u8) {
                use std::mem::swap;
                swap(a, b)
            }
            pub fn again(i: usize) -> usize { if i > 0 { again(i - 1) } else { i } }
            """,
    }, {}, [("crate::take", "crate::take"), ("crate::depth_first_search", "crate::depth_first_search"),
             ("crate::swap", "crate::swap")],
        [("crate::take", "crate::streaming::take", "direct", "high"),
         ("crate::inner", "crate::streaming::tag", "direct", "high"),
         ("crate::depth_first_search", "crate::visit::dfs::depth_first_search", "direct", "medium"),
         ("crate::again", "crate::again", "direct", "high")],
        id="rust-use-in-a-block"),
    # The same in a function nested in a test, in a file of the crate's tests: the
    # test's own call still reaches the nested function.
    pytest.param({
        "Cargo.toml": '[package]\nname = "g"\n',
        "src/lib.rs": "pub mod bytes;\n",
        "src/bytes/mod.rs": "pub mod streaming;\n",
        "src/bytes/streaming.rs": "pub fn take(n: usize) -> usize { n }\n",
        "tests/issues.rs": """\
            #[test]
            fn overflow() {
                fn take(i: usize) -> usize {
                    use g::bytes::streaming::take;
                    take(i)
                }
                take(1);
            }
            """,
    }, {}, [("g::tests::issues::take", "g::tests::issues::take")],
        [("g::tests::issues::take", "g::bytes::streaming::take", "direct", "high"),
         ("g::tests::issues::overflow", "g::tests::issues::take", "direct", "high")],
        id="rust-use-in-a-nested-function"),
    # A parameter named self is the value handed over, not the function or
    # class around it; `this` declared as a typed parameter is an object of
    # that type.
    pytest.param({
        "a.ts": """\
            export const endsWith = (s: string) => (self: string): boolean => self.endsWith(s)

            export function trim(self: string): string { return self.trim() }

            class K {
              run(): void { this.stop() }
              stop(): void {}
            }

            export function halt(this: K): void { this.stop() }
            """,
    }, {}, [("endsWith", "endsWith"), ("trim", "trim")],
        [("K.run", "K.stop", "direct", "high"), ("halt", "K.stop", "direct", "high")],
        id="typescript-self-parameter"),
    pytest.param({
        "a.js": """\
            const lift = (f) => (self) => self.lift(f)

            class Chain {
              lift(f) { return this.wrap(f) }
              wrap(f) { return f }
            }
            """,
    }, {}, [("lift", "lift")], [("Chain.lift", "Chain.wrap", "direct", "high")],
        id="javascript-self-parameter"),
    # A parameter passed on as a value is what it was handed, never the
    # method of its name; a function passed as a value still is.
    pytest.param({
        "m.py": """\
            class Field:
                def serialize(self, v):
                    return v

                def __init__(self, serialize=None):
                    self.flag = bool(serialize)


            def helper(x):
                return x


            def uses_fn(serialize):
                print(serialize)
                return list(map(helper, [1]))
            """,
    }, {"reference_edges": True}, [("m.Field.__init__", "m.Field.serialize"), ("m.uses_fn", "m.Field.serialize")],
        [("m.uses_fn", "m.helper", "reference", "medium")], id="python-parameter-as-value"),
    # A method called on another object of its class runs again: a child
    # the caller builds (`T x(f(y))` reads as a declaration of a function to
    # the parser, so its type is unknown) or one it fetches. A wrapped object
    # of another class with a method of the same name, or a function of the
    # standard library's namespace, is no recursion.
    pytest.param({
        "node.h": """\
            #include <memory>
            namespace geo {
            class Node {
             public:
              void insert(std::unique_ptr<Node> node);
              void update();
              void attach(int n);
              void sort(int* v, int n);
              Node* shell();
              Node* child(int i);
             private:
              lib::Peer* peer_;
              int level;
            };
            }
            """,
        "node.cpp": """\
            #include "node.h"
            namespace geo {
            void Node::insert(std::unique_ptr<Node> node) {
              std::unique_ptr<Node> kid(child(level));
              kid->insert(std::move(node));
            }
            void Node::update() {
              auto adj = shell();
              if (adj != nullptr) adj->update();
            }
            void Node::attach(int n) {
              peer_->attach(n);
              Node* next = child(n);
              next->attach(n - 1);
            }
            void Node::sort(int* v, int n) { std::sort(v, v + n); }
            Node* Node::shell() { return nullptr; }
            Node* Node::child(int i) { return nullptr; }
            }
            """,
    }, {}, [("geo::Node::shell", "geo::Node::shell"), ("geo::Node::sort", "geo::Node::sort")],
        [("geo::Node::insert", "geo::Node::insert", "direct", "medium"),
         ("geo::Node::update", "geo::Node::update", "direct", "medium"),
         ("geo::Node::attach", "geo::Node::attach", "direct", "high"),
         ("geo::Node::update", "geo::Node::shell", "direct", "high")], id="cpp-recursion-on-another-object"),
    pytest.param({
        "lock.h": """\
            namespace mine {
            class Lock {
             public:
              void acquire();
              void release();
             private:
              ext::Lock inner_;
              Lock* next_;
            };
            }
            """,
        "lock.cpp": """\
            #include "lock.h"
            namespace mine {
            void Lock::acquire() {
              inner_.acquire();
              next_->release();
            }
            void Lock::release() {}
            }
            """,
    }, {}, [("mine::Lock::acquire", "mine::Lock::acquire")],
        [("mine::Lock::acquire", "mine::Lock::release", "direct", "high")], id="cpp-wrapped-library-namesake"),
    # A member of a library type (a string, a vector, a map behind a
    # typedef) with a method of the caller's name is no recursion, nor is a
    # member of the class's own name in another namespace. A member of the
    # class itself, through a pointer, a smart pointer or a C-style
    # `struct` type, or of a lower-case class, is; one whose declaration no
    # include reaches stays a likely recursion.
    pytest.param({
        "writer.h": """\
            #include <map>
            #include <memory>
            #include <string>
            #include <vector>
            namespace geo {
            class Writer {
             public:
              void reserve(int n);
              void pop_back();
              void begin();
              void clear();
              void insert(int n);
              void flush();
             private:
              typedef std::map<int, Writer*> container;
              std::string str;
              std::vector<std::string> tokens;
              container by_key;
              Writer* next_;
              std::unique_ptr<Writer> child_;
              struct Writer* prev_;
            };
            }
            """,
        "writer.cpp": """\
            #include "writer.h"
            namespace geo {
            void Writer::reserve(int n) { str.reserve(n); }
            void Writer::pop_back() { tokens.pop_back(); }
            void Writer::begin() { by_key.begin(); }
            void Writer::clear() { next_->clear(); }
            void Writer::insert(int n) { child_->insert(n); }
            void Writer::flush() { prev_->flush(); }
            }
            """,
        "xml.h": """\
            namespace pugi {
            class xml_node {
             public:
              int depth(int limit);
             private:
              xml_node* parent_;
            };
            }
            """,
        "xml.cpp": """\
            #include "xml.h"
            namespace pugi {
            int xml_node::depth(int limit) { return parent_->depth(limit - 1); }
            }
            """,
        "buffer.h": """\
            #include <string>
            class Buffer {
             public:
              void grow(int n);
             private:
              std::string data_;
            };
            """,
        "buffer.cpp": """\
            void Buffer::grow(int n) { data_.grow(n); }
            """,
    }, {}, [("geo::Writer::reserve", "geo::Writer::reserve"), ("geo::Writer::pop_back", "geo::Writer::pop_back"),
            ("geo::Writer::begin", "geo::Writer::begin")],
        [("geo::Writer::clear", "geo::Writer::clear", "direct", "high"),
         ("geo::Writer::insert", "geo::Writer::insert", "direct", "high"),
         ("geo::Writer::flush", "geo::Writer::flush", "direct", "high"),
         ("pugi::xml_node::depth", "pugi::xml_node::depth", "direct", "high"),
         ("Buffer::grow", "Buffer::grow", "direct", "medium")], id="cpp-member-of-library-type"),
    # The same for a parameter: its type as the signature writes it. A
    # smart pointer to an object of the class, called through `->`, is that
    # object: a recursion as certain as through a plain pointer.
    pytest.param({
        "buf.h": """\
            #include <memory>
            #include <string>
            #include <vector>
            namespace geo {
            class Buf {
             public:
              void insert(const std::string& s);
              void erase(std::vector<int>& v, int n = 0);
              void merge(Buf* other);
            };
            class xml_node {
             public:
              void append(const xml_node& other, int n);
              void attach(std::shared_ptr<xml_node> p, int n);
            };
            }
            """,
        "buf.cpp": """\
            #include "buf.h"
            namespace geo {
            void Buf::insert(const std::string& s) { s.insert(0); }
            void Buf::erase(std::vector<int>& v, int n) { v.erase(n); }
            void Buf::merge(Buf* other) { other->merge(nullptr); }
            void xml_node::append(const xml_node& other, int n) { other.append(other, n - 1); }
            void xml_node::attach(std::shared_ptr<xml_node> p, int n) { p->attach(p, n - 1); }
            }
            """,
    }, {}, [("geo::Buf::insert", "geo::Buf::insert"), ("geo::Buf::erase", "geo::Buf::erase")],
        [("geo::Buf::merge", "geo::Buf::merge", "direct", "high"),
         ("geo::xml_node::append", "geo::xml_node::append", "direct", "high"),
         ("geo::xml_node::attach", "geo::xml_node::attach", "direct", "high")], id="cpp-parameter-of-library-type"),
    # A value declared as an instance of a template is the template's
    # object: a call on it with `.` (or with `->` on a pointer to it) is the
    # template's own method, whatever class its arguments name (a container
    # of the class, a smart pointer's `reset`). Through `->` on the value
    # itself it reaches the object its argument names (a smart pointer's);
    # so does a subscript of a container of one argument.
    pytest.param({
        "node.h": """\
            #include <map>
            #include <memory>
            #include <vector>
            class Node {
                std::vector<Node*> kids;
                std::map<int, Node*> by_key;
                std::unique_ptr<Node> left;
                Node* parent;
            public:
                std::size_t size() const { return kids.size(); }
                void remove(Node* n) { std::vector<Node*> local; local.remove(n); }
                void find(int k) { by_key.find(k); }
                void reset() { left.reset(); }
                void clear(std::vector<Node*>& v) { v.clear(); }
                void erase(std::vector<Node*>* v) { v->erase(); }
                void insert(const std::map<int, Node*>& m) { m.insert(1); }
                void trim() { this->kids.trim(); }
                void walk() { left->walk(); }
                int count() const { return kids[0]->count(); }
                void up() { parent->up(); }
            };
            """,
    }, {}, [("Node::size", "Node::size"), ("Node::remove", "Node::remove"), ("Node::find", "Node::find"),
            ("Node::reset", "Node::reset"), ("Node::clear", "Node::clear"), ("Node::erase", "Node::erase"),
            ("Node::insert", "Node::insert"), ("Node::trim", "Node::trim")],
        [("Node::walk", "Node::walk", "direct", "high"),
         ("Node::count", "Node::count", "direct", "high"),
         ("Node::up", "Node::up", "direct", "high")], id="cpp-template-instance-of-own-class"),
    # The same with the members in a header and the methods defined in
    # another file; a template of the tree is the class whose method a
    # call with `.` reaches (`TriList<Tri>`'s `remove`, not Tri's).
    pytest.param({
        "tri.h": """\
            #include <memory>
            #include <vector>
            namespace geo {
            class Tri;
            template <typename T> class TriList {
             public:
              void remove(T* t) {}
            };
            class Tri {
             public:
              std::size_t size() const;
              void remove(TriList<Tri>& list);
              void flip();
             private:
              std::vector<Tri*> adjacent_;
              std::shared_ptr<Tri> twin_;
            };
            }
            """,
        "tri.cpp": """\
            #include "tri.h"
            namespace geo {
            std::size_t Tri::size() const { return adjacent_.size(); }
            void Tri::remove(TriList<Tri>& list) { list.remove(this); }
            void Tri::flip() { twin_->flip(); }
            }
            """,
    }, {}, [("geo::Tri::size", "geo::Tri::size"), ("geo::Tri::remove", "geo::Tri::remove")],
        [("geo::Tri::remove", "geo::TriList::remove", "direct", "medium"),
         ("geo::Tri::flip", "geo::Tri::flip", "direct", "high")], id="cpp-template-instance-across-files"),
    # A variable named like the class (or a namespace) around the call is no
    # object of that class when its declaration says otherwise (a typedef of
    # a library's map), nor when no declaration types it at all; one
    # declared as a pointer to the class still is.
    pytest.param({
        "node_map.h": """\
            #include <map>
            class NodeMap {
             public:
              typedef std::map<int, int*> container;
              int* find(int k);
              int* first();
             private:
              container nodeMap;
              NodeMap* next;
            };
            """,
        "node_map.cpp": """\
            #include "node_map.h"
            int* NodeMap::find(int k) { nodeMap.find(k); return nullptr; }
            int* NodeMap::first() { return next->first(); }
            """,
        "tri_list.h": """\
            #include <vector>
            namespace tri {
            class Tri { public: void validate(); };
            template <typename T> class TriList {
                std::vector<T*> tris;
             public:
                void validate() { for (auto* tri : tris) tri->validate(); }
                void check(TriList* other) { other->check(nullptr); }
            };
            }
            """,
    }, {}, [("NodeMap::find", "NodeMap::find"), ("tri::TriList::validate", "tri::TriList::validate")],
        [("NodeMap::first", "NodeMap::first", "direct", "high"),
         ("tri::TriList::check", "tri::TriList::check", "direct", "high")], id="cpp-variable-named-like-a-scope"),
    # Two classes of one name in two namespaces with a member of one name:
    # the member of a number type in the one does not hide the class-typed
    # member of the other.
    pytest.param({
        "a/node.h": """\
            namespace geo { namespace bintree {
            class Node {
             public:
              void add(int n);
             private:
              double centre;
            };
            } }
            """,
        "b/node.h": """\
            #include <string>
            namespace geo { namespace geom {
            class Coordinate { public: std::string describe() const; };
            } }
            namespace geo { namespace quadtree {
            class Node {
             public:
              std::string describe() const;
             private:
              geom::Coordinate centre;
            };
            } }
            """,
        "b/node.cpp": """\
            #include "node.h"
            namespace geo { namespace geom {
            std::string Coordinate::describe() const { return ""; }
            } }
            namespace geo { namespace quadtree {
            std::string Node::describe() const { return centre.describe(); }
            } }
            """,
        "c.cpp": """\
            namespace other { struct Shape { int describe(); }; int Shape::describe() { return 1; } }
            """,
    }, {}, [("geo::quadtree::Node::describe", "other::Shape::describe")],
        [("geo::quadtree::Node::describe", "geo::geom::Coordinate::describe", "direct", "high")],
        id="cpp-members-of-namesake-classes"),
    # The same in a lambda: each child's routes, by the overload that takes
    # the list. A property of a library type with a method of the caller's
    # name (a list of the caller's own class) is a call of that method.
    pytest.param({
        "r/Routes.kt": """\
            package r

            class Route(val children: List<Route>) {
                private val subroutes: MutableList<Route> = mutableListOf()
                fun add(route: Route) {
                    subroutes.add(route)
                }
            }

            fun Route.allRoutes(): List<Route> {
                val found = mutableListOf<Route>()
                allRoutes(found)
                return found
            }

            private fun Route.allRoutes(found: MutableList<Route>) {
                found.add(this)
                children.forEach { it.allRoutes(found) }
            }
            """,
    }, {}, [("r.Route.add", "r.Route.add")],
        [("r.allRoutes", "r.allRoutes", "direct", "medium")], id="kotlin-recursion-on-another-object"),
    # A range-`for` variable of a written type is of that type in the
    # loop's body: it hides a member of its name there, and only there.
    pytest.param({
        "tri.h": """\
            #include <vector>
            namespace geo {
            class Edge { public: void validate(); };
            class Tri {
             public:
              void validate();
              Tri* next;
              std::vector<Edge*> edges;
            };
            }
            """,
        "tri.cpp": """\
            #include "tri.h"
            namespace geo {
            void Edge::validate() {}
            void Tri::validate() {
              for (Edge* next : edges) {
                next->validate();
              }
              next->validate();
            }
            }
            """,
    }, {}, [], [("geo::Tri::validate", "geo::Edge::validate", "direct", "high"),
                ("geo::Tri::validate", "geo::Tri::validate", "direct", "high")], id="cpp-range-for-variable"),
    # A receiver spelt as the caller's own name is a module or a value, never the
    # caller nor a namesake matched by its own name: `tools.tools(x)` in a method
    # `tools` is the module's function, `copy.copy(self)` in `C.copy` reaches
    # neither `C.copy` nor `D.copy`; a class of that name (`Pick.pick`) still
    # answers, and a plain call on the caller's object still is its own.
    pytest.param({
        "tools.py": "def tools(x):\n    return x\n",
        "app.py": """\
            import tools
            class Pick:
                @staticmethod
                def pick():
                    return 1
            class A:
                def tools(self, x):
                    return tools.tools(x)
                def again(self):
                    return self.tools(1)
            class B:
                def pick(self):
                    return Pick.pick()
            """,
        "two.py": """\
            import copy
            class C:
                def copy(self):
                    return copy.copy(self)
            class D:
                def copy(self):
                    return 2
                def again(self):
                    return self.copy()
            """,
    }, {}, [("app.A.tools", "app.A.tools"), ("two.C.copy", "two.C.copy"), ("two.C.copy", "two.D.copy")],
        [("app.A.tools", "tools.tools", "direct", "high"), ("app.A.again", "app.A.tools", "direct", "high"),
         ("app.B.pick", "app.Pick.pick", "direct", "high"), ("two.D.again", "two.D.copy", "direct", "high")],
        id="python-receiver-named-like-the-caller"),
    # The same in Kotlin: a value `answer` of a scope function's receiver, whose
    # type is written in another file, is no call of the method it stands in.
    pytest.param({
        "b.kt": """\
            package p
            interface Answer { fun answer(x: Int): Int }
            class Held(val answer: Answer)
            """,
        "a.kt": """\
            package p
            class Stub(val held: Held) {
              fun answer(x: Int): Int {
                return with(held) {
                  answer.answer(x)
                }
              }
              fun twice(x: Int): Int = answer(x) + answer(x)
            }
            """,
    }, {}, [("p.Stub.answer", "p.Stub.answer")],
        [("p.Stub.twice", "p.Stub.answer", "direct", "high"), ("p.Stub.answer", "p.Answer.answer", "direct", "medium")],
        id="kotlin-value-named-like-the-caller"),
]

@pytest.mark.parametrize("files, options, absent, present", CASES)
def test_local_scope(tmp_path, files, options, absent, present):
    graph = analyze(tmp_path, files, **options)
    got = rows(graph)
    for row in present:
        assert row in got, (row, sorted(got))
    names = pairs(graph)
    for pair in absent:
        assert pair not in names, (pair, sorted(got))


DEAD = {
    "m.py": """\
        class A:
            def unused(self):
                return 1

            def used(self):
                return 2


        def caller(unused, a):
            print(unused)
            return a.used()


        if __name__ == "__main__":
            caller(None, A())
        """,
}


def test_parameter_of_a_dead_methods_name_keeps_it_dead(tmp_path):
    import vux

    root = write(tmp_path / "proj", DEAD)
    graph = vux.analyze(str(root), dead_code=True, dead_code_confidence="low")
    band = {c.qualified_name: c.unreferenced for c in graph.callables if not c.synthetic}
    assert band["m.A.unused"] is not None
    assert band["m.A.used"] is None  # control: the live method stays live
    why = subprocess.run([sys.executable, "-m", "vux", str(root), "--dead-code", "--why-live", "unused"],
                         capture_output=True, text=True, timeout=120)
    assert why.returncode == 0, why.stderr
    assert "m.A.unused: dead" in why.stdout
