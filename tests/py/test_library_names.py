"""Which method names count as the standard library's when a call on an untyped
variable could reach them. A listed name is never fanned out to the project's
definitions, so the lists keep the names whose calls mostly land on library
objects (a Hash, a dict, a RegExp, a Map) and leave out names that projects
define and call on their own objects."""
import pytest

from graph_rows import analyze, edge_pairs


def callees(graph, caller):
    return sorted(dst for src, dst in edge_pairs(graph) if src == caller)


CASES = [
    pytest.param(
        {
            "repo.rb": """\
                class Repo
                  def update(x) x end
                  def refresh(x) x end
                  def name; @name end
                  def value; @value end
                  def parse(s) s end
                  def start; end
                  def main; end
                end
                """,
            "sync.rb": """\
                def sync(repo)
                  repo.name
                  repo.value
                  repo.parse("x")
                  repo.start
                  repo.main
                  repo.refresh(1)
                  repo.update(1)
                end
                """,
        },
        "sync",
        # update is a Hash's (and a Digest's) on almost every call.
        ["<external>::repo::update", "Repo::main", "Repo::name", "Repo::parse", "Repo::refresh",
         "Repo::start", "Repo::value"],
        id="ruby",
    ),
    pytest.param(
        {
            "ruby_lib.rb": """\
                class Store
                  def delete(k) k end
                  def close; end
                end
                """,
            "use.rb": """\
                def finish(opts, io)
                  opts.delete(:ui)
                  io.close
                end
                """,
        },
        "finish",
        ["<external>::io::close", "<external>::opts::delete"],
        id="ruby-library-methods",
    ),
    pytest.param(
        {
            "parsers.py": """\
                class Parser:
                    def parse(self, text):
                        return text
                """,
            "build.py": """\
                def build(parser):
                    return parser.parse("x")
                """,
        },
        "build.build",
        ["parsers.Parser.parse"],
        id="python",
    ),
    pytest.param(
        {
            "store.py": """\
                class Store:
                    def update(self, other):
                        pass

                    def get(self, key):
                        pass
                """,
            "merge.py": """\
                def merge(d, cfg):
                    d.update(cfg)
                    return cfg.get("k")
                """,
        },
        "merge.merge",
        ["<external>::cfg::get", "<external>::d::update"],
        id="python-dict-methods",
    ),
    pytest.param(
        {
            "lib.js": """\
                class Cache { get(k) { return k; } }
                function test(x) { return x; }
                module.exports = { Cache, test };
                """,
            "use.js": """\
                function check(re, cache, s) {
                  cache.get(s);
                  return re.test(s);
                }
                """,
        },
        "check",
        ["<external>::cache::get", "<external>::re::test"],
        id="javascript-library-methods",
    ),
]


@pytest.mark.parametrize("files, caller, expected", CASES)
def test_calls_on_untyped_variables(tmp_path, files, caller, expected):
    g = analyze(tmp_path, files, include_external=True, include_stdlib=True)
    assert callees(g, caller) == expected
