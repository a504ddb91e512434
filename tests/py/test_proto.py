"""The proto plugin through vux.analyze: messages, enums, services and rpcs named under
the file's package, the types they use as edges, and an rpc linked to the servicer
method that implements it."""
from graph_rows import analyze, edge_rows

SHOP = """\
package acme.shop; message Item {} message Order { Item item = 1; } service Store { rpc Buy(Order) returns (Item); }
"""

SERVER = """\
class StoreServicer:
    def Buy(self, request, context): ...
"""


def callables(graph):
    return {(c.qualified_name, c.kind, c.signature_hint) for c in graph.callables if c.language == "proto"}


def test_shop_declarations_uses_and_the_servicer_link(tmp_path):
    g = analyze(tmp_path, {"shop.proto": SHOP, "server.py": SERVER})
    assert callables(g) == {
        ("acme.shop.Item", "function", "message Item"),
        ("acme.shop.Order", "function", "message Order"),
        ("acme.shop.Store", "function", "service Store"),
        ("acme.shop.Store.Buy", "method", "rpc Buy"),
    }
    rows = {(src, dst, via, confidence) for src, dst, via, confidence, _, _ in edge_rows(g)}
    assert rows == {
        ("acme.shop.Order", "acme.shop.Item", "direct", "high"),
        ("acme.shop.Store.Buy", "acme.shop.Order", "direct", "high"),
        ("acme.shop.Store.Buy", "acme.shop.Item", "direct", "high"),
        ("acme.shop.Store.Buy", "server.StoreServicer.Buy", "descriptor", "low"),
    }
    doc = g.to_dict()
    [link] = [e for e in doc["edges"] if e["via"]["kind"] == "descriptor"]
    assert link["via"] == {"kind": "descriptor", "family": "grpc"}
    assert link["resolver"] == "descriptor-linker"
    # The site is the rpc itself.
    rpc = doc["callables"][link["src"]]
    assert (link["site_line"], link["site_byte"]) == (rpc["start_line"], rpc["start_byte"]) == (1, 84)


def test_without_a_package_names_stand_alone_and_the_link_still_holds(tmp_path):
    g = analyze(tmp_path, {
        "api/store.proto": """\
            syntax = "proto3";
            service Store {
              rpc Buy(Order) returns (Order);
            }
            message Order {}
            """,
        "server.py": SERVER,
    })
    assert callables(g) == {
        ("Store", "function", "service Store"),
        ("Store.Buy", "method", "rpc Buy"),
        ("Order", "function", "message Order"),
    }
    rows = {(src, dst, via) for src, dst, via, _, _, _ in edge_rows(g)}
    assert ("Store.Buy", "Order", "direct") in rows
    assert ("Store.Buy", "server.StoreServicer.Buy", "descriptor") in rows
