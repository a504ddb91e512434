"""The vhdl plugin through vux.analyze: an architecture calls the entity it implements."""
from graph_rows import analyze, edge_rows

COUNTER = """\
    entity counter is
      port (clk : in std_logic);
    end entity;

    architecture rtl of counter is
    begin
    end architecture;
    """


def test_architecture_calls_its_entity(tmp_path):
    g = analyze(tmp_path, {"counter.vhd": COUNTER})
    rows = {c.qualified_name: list(c.attributes) for c in g.callables}
    assert rows == {"counter": ["entity"], "rtl": ["architecture"]}
    assert [(src, dst, line) for src, dst, *_, line in edge_rows(g)] == [("rtl", "counter", 5)]
