"""Small readers shared by the end-to-end tests: write a tree, analyse it, and read its
graph back as rows of names that a test can compare with a table."""
import json
import textwrap

import vux


def write(root, files):
    """Writes `files` (relative path -> dedented text) under root; returns root."""
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))
    return root


def analyze(tmp_path, files, **options):
    """Writes `files` (relative path -> dedented text) under tmp_path/proj and analyses it,
    without entry nodes unless the options ask for them."""
    root = tmp_path / "proj"
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))
    options.setdefault("entry_nodes", False)
    return vux.analyze(str(root), **options)


def names(graph):
    return {c.id: c.qualified_name for c in graph.callables}


def edge_pairs(graph):
    """The (src, dst) qualified names of every edge, as a set."""
    by_id = names(graph)
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def edge_rows(graph):
    """(src, dst, via, confidence, resolver, site_line) per edge, by name."""
    by_id = names(graph)
    doc = graph.to_dict()
    return [
        (by_id[e.src], by_id[e.dst], e.via, e.confidence, d["resolver"], e.site_line)
        for e, d in zip(graph.edges, doc["edges"])
    ]


def edge_pairs(graph):
    """(src, dst) per edge, by name."""
    return {(src, dst) for src, dst, *_ in edge_rows(graph)}


def declarations(graph, language):
    """(qualified name, signature hint) of each callable of one language."""
    return {(c.qualified_name, c.signature_hint) for c in graph.callables if c.language == language}


def descriptor_links(graph):
    """(declaration, implementation, family, confidence, resolver) per descriptor edge."""
    doc = graph.to_dict()
    by_key = {key: c["qualified_name"] for key, c in doc["callables"].items()}
    return [
        (by_key[e["src"]], by_key[e["dst"]], e["via"]["family"], e["confidence"], e["resolver"])
        for e in doc["edges"]
        if e["via"]["kind"] == "descriptor"
    ]


def without_timings(text):
    """A JSON document with every timing taken out, for comparing two runs."""
    doc = json.loads(text)
    for f in doc["files"].values():
        f.pop("parse_ms")
    for audit in doc["file_audits"]:
        audit.pop("parse_ms", None)
    doc["metrics"].pop("wall_ms")
    doc["metrics"].pop("phases")
    return doc


def kinds(graph):
    """qualified name -> kind of every callable."""
    return {c.qualified_name: c.kind for c in graph.callables}


def calls(graph):
    """The (src, dst) name pairs of every edge."""
    return {(src, dst) for src, dst, *_ in edge_rows(graph)}
