"""A parameter is a value in every language: its declared name, and the bare
name that stands for it in its callable's body, are no use of a callable of
that name anywhere in the project.

Name uses count across languages, so each row writes its language's code
beside one Python module whose dead private methods can reach the high
band: `_unused` is named only by parameters and must stay high, beside an
orphan named nowhere. The controls must still count, holding their methods
at medium: the name written as a member (`x._called()`), a local variable
of the name (which may hold the method), and, where given, a shape the
language's parameters do not reach (a call after a lambda, a method whose
grammar writes selectors as plain names).
"""

import pytest

from test_dead_code_language_shapes import bands_by_label

STORE = """\
class Store:
    def _unused(self):  # @param
        pass

    def _called(self):  # @member
        pass

    def _local(self):  # @local
        pass

    def _outside(self):  # @outside
        pass

    def _orphan(self):  # @orphan
        pass


def main():
    pass
"""

# Each row: the file in the language, and which labels its code names
# (besides `member` and `local`, which every row names).
CASES = {
    "kotlin": (
        "Main.kt",
        """\
        fun scale(_unused: Int): Int = _unused * 2

        fun check(values: List<Int>) = values.map { _unused -> _unused + 1 }

        class Box(val size: Int) {
            fun grow(_unused: Int = 1) = Box(size + _unused)
        }

        fun other(x: Other) = x._called()

        fun keep(): Int {
            val _local = 1
            return _local
        }

        fun after(values: List<Int>) {
            values.forEach { _outside -> println(_outside) }
            println(_outside)
        }
        """,
        {"outside"},
    ),
    "php": (
        "store.php",
        """\
        <?php
        function scale(int $_unused = 2) { return $_unused * 2; }

        $double = function ($_unused) { return "$_unused"; };

        class Box {
            public function grow(...$_unused) { return count($_unused); }
        }

        function other($x) { return $x->_called(); }

        function keep() { $_local = 1; return $_local; }
        """,
        set(),
    ),
    "swift": (
        "Main.swift",
        """\
        func scale(by _unused: Int) -> Int { return _unused * 2 }

        func check(values: [Int]) -> [Int] { return values.map { (_unused: Int) in _unused + 1 } }

        func other(x: Other) { x._called() }

        func keep() -> Int {
            let _local = 1
            return _local
        }

        func after(values: [Int]) {
            values.forEach { (_outside: Int) in print(_outside) }
            print(_outside)
        }
        """,
        {"outside"},
    ),
    "solidity": (
        "Box.sol",
        """\
        pragma solidity ^0.8.0;

        contract Box {
            function scale(uint _unused) public pure returns (uint) { return _unused * 2; }

            function pair() public pure returns (uint _unused) { _unused = 1; }

            function other(Box x) public { x._called(); }

            function keep() public pure returns (uint) {
                uint _local = 1;
                return _local;
            }
        }
        """,
        set(),
    ),
    "c++": (
        "box.cpp",
        """\
        auto scale = [](int _unused) { return _unused * 2; };

        int other(Other* x) { return x->_called(); }

        int keep() {
            int _local = 1;
            return _local;
        }

        void after(std::vector<int> values) {
            std::for_each(values.begin(), values.end(), [](int _outside) { use(_outside); });
            use(_outside);
        }
        """,
        {"outside"},
    ),
    # A message's selector is a plain name beside its receiver, so a
    # method's parameter of the name still counts: the rule must not fire.
    "objective-c": (
        "Box.m",
        """\
        @implementation Box
        - (int)scale:(int)_unused { return [self _unused]; }
        - (int)other:(Other *)x { return [x _called]; }
        - (int)keep { int _local = 1; return _local; }
        @end
        """,
        {"param"},
    ),
}


@pytest.mark.parametrize("language", list(CASES))
def test_a_parameter_named_like_a_dead_method_is_no_use_of_it(tmp_path, language):
    name, source, named = CASES[language]
    found = bands_by_label(tmp_path, {"pkg/__init__.py": "", "pkg/store.py": STORE, name: source})
    labels = ("param", "member", "local", "outside", "orphan")
    named = {"member", "local"} | named
    expected = {label: "medium" if label in named else "high" for label in labels}
    assert {label: found[label] for label in labels} == expected, language
