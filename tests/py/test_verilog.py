"""The verilog plugin through vux.analyze: functions of a module are its methods, and an
instantiation calls the instantiated module of the same file."""
from graph_rows import analyze, edge_pairs

ALU = """\
    module alu(input a);
      function int add(int a, int b);
        return a + b;
      endfunction
      counter u1 (.clk(a));
    endmodule

    module counter(input clk);
    endmodule
    """


def test_module_functions_and_instantiations(tmp_path):
    g = analyze(tmp_path, {"alu.sv": ALU})
    rows = {c.qualified_name: (c.kind, list(c.attributes)) for c in g.callables}
    assert rows == {
        "alu": ("function", ["module"]),
        "alu.add": ("method", ["function"]),
        "counter": ("function", ["module"]),
    }
    assert edge_pairs(g) == {("alu", "counter")}
