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


# A module of the tree, bound to a local name, whose functions bear names of
# the standard library: `utils.forEach(x, f)` is the module's own forEach,
# in every shape of import that binds the module whole. The same name
# called on a value of no known type stays the library's (an exit).
UTILS_JS = """\
    function forEach(obj, fn) { for (const k in obj) fn(obj[k]); }
    function mergeAll(x) { return x; }
    """


def ecmascript_module(case, ext, export, import_line, params):
    """A utils module of the tree exported as `export` and imported by
    `import_line`, and a caller that uses its functions and, as the control,
    forEach on a value of no known type."""
    caller = f"""\
        {import_line}
        export function mergeConfig({params}) {{
          utils.mergeAll(list);
          utils.forEach(list, f);
          list.forEach(f);
        }}
        """
    return pytest.param(
        {f"lib/utils.{ext}": UTILS_JS + export + "\n", f"lib/mergeConfig.{ext}": caller},
        "mergeConfig",
        ["<external>::list::forEach", "forEach", "mergeAll"],
        id=case,
    )


OWN_MODULES = [
    ecmascript_module("javascript-default-import", "js", "export default { forEach, mergeAll };",
                      "import utils from './utils.js';", "list, f"),
    ecmascript_module("typescript-default-import", "ts", "export default { forEach, mergeAll };",
                      "import utils from './utils';", "list: number[], f: (n: number) => void"),
    ecmascript_module("javascript-namespace-import", "js", "export { forEach, mergeAll };",
                      "import * as utils from './utils.js';", "list, f"),
    ecmascript_module("javascript-require", "js", "module.exports = { forEach, mergeAll };",
                      "const utils = require('./utils');", "list, f"),
    pytest.param(
        {
            "pkg/__init__.py": "",
            "pkg/utils.py": """\
                def update(target, other):
                    return target
                def merge_all(x):
                    return x
                """,
            "pkg/merge.py": """\
                from . import utils
                def merge(d, cfg):
                    utils.update(d, cfg)
                    utils.merge_all(d)
                    d.update(cfg)
                """,
        },
        "pkg.merge.merge",
        ["<external>::d::update", "pkg.utils.merge_all", "pkg.utils.update"],
        id="python-module",
    ),
    pytest.param(
        {
            "utils.rb": """\
                module Utils
                  def self.puts(x)
                    x
                  end
                  def self.merge_all(x)
                    x
                  end
                end
                """,
            "main.rb": """\
                require_relative 'utils'
                def report(io, x)
                  Utils.puts(x)
                  Utils.merge_all(x)
                  io.puts(x)
                end
                """,
        },
        "report",
        ["<external>::io::puts", "Utils::merge_all", "Utils::puts"],
        id="ruby-module",
    ),
]


@pytest.mark.parametrize("files, caller, expected", OWN_MODULES)
def test_a_module_of_the_tree_answers_before_the_library(tmp_path, files, caller, expected):
    g = analyze(tmp_path, files, include_external=True, include_stdlib=True)
    assert callees(g, caller) == expected
