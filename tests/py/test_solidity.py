"""The solidity plugin through vux.analyze: functions named under their contract with the
visibility written on them, calls resolved inside a contract and across files, and the
public and external functions as entries of the solidity-public rule."""
from graph_rows import analyze, edge_rows

TOKEN = """\
    pragma solidity ^0.8.0;
    import "./Maths.sol";

    contract Token {
        function transfer(address to, uint amount) external {
            _move(to, amount);
            Maths.add(amount, 1);
        }
        function _move(address to, uint amount) private {}
        constructor() {}
    }
    """

MATHS = """\
    library Maths {
        function add(uint a, uint b) internal pure returns (uint) { return a + b; }
    }
    """


def test_functions_carry_their_contract_and_visibility(tmp_path):
    g = analyze(tmp_path, {"Token.sol": TOKEN, "Maths.sol": MATHS})
    rows = {
        c["qualified_name"]: (c["kind"], c.get("visibility", ""), c.get("vis"))
        for c in g.to_dict()["callables"].values()
    }
    assert rows == {
        "Token.transfer": ("method", "external", "public"),
        "Token._move": ("method", "private", "private"),
        "Token.constructor": ("constructor", "", None),
        "Maths.add": ("method", "internal", "internal"),
    }
    assert {(src, dst) for src, dst, *_ in edge_rows(g)} == {
        ("Token.transfer", "Token._move"),
        ("Token.transfer", "Maths.add"),
    }
