"""The asyncapi plugin through vux.analyze: channels, operations and component entries are
callables and each "$ref" an edge to the entry it names."""
from graph_rows import analyze, edge_pairs


def test_asyncapi_operation_links_to_its_channel(tmp_path):
    g = analyze(tmp_path, {"events.yml": """\
        asyncapi: 3.0.0
        channels:
          userSignedup:
            address: user/signedup
        operations:
          onUserSignup:
            action: receive
            channel:
              $ref: '#/channels/userSignedup'
        """})
    assert {(c.qualified_name, c.signature_hint, c.language) for c in g.callables} == {
        ("userSignedup", "channel userSignedup", "asyncapi"),
        ("onUserSignup", "operation onUserSignup", "asyncapi"),
    }
    assert [f.detected_via for f in g.files] == ["content:asyncapi"]
    assert edge_pairs(g) == {("onUserSignup", "userSignedup")}
