"""The clojure plugin through vux.analyze: definitions under their namespace, calls
across files through an ns :require, and the handler closure of a route."""
import pytest

from graph_rows import analyze, edge_pairs as edges


def test_calls_through_an_alias_and_a_full_namespace(tmp_path):
    g = analyze(tmp_path, {
        "src/app/util.clj": "(ns app.util)\n(defn helper [x] x)\n(defn ^:private aux [] 1)\n",
        "src/app/core.clj": """\
            (ns app.core
              (:require [app.util :as u]))
            (defn run [] (u/helper 1))
            (defn again [] (app.util/helper 2))
            """,
    })
    # aux is named without its ^:private metadata, so that its callers find it.
    assert {c.qualified_name for c in g.callables} == {
        "app.util/helper", "app.util/aux", "app.core/run", "app.core/again"}
    assert edges(g) == {("app.core/run", "app.util/helper"), ("app.core/again", "app.util/helper")}


def test_a_route_body_is_a_handler_closure(tmp_path):
    g = analyze(tmp_path, {"src/app/routes.clj": """\
        (ns app.routes
          (:require [compojure.core :refer [GET defroutes]]))
        (defn show [id] id)
        (defroutes app
          (GET "/users/:id" [id] (show id)))
        """})
    handler = next(c for c in g.callables if c.qualified_name == "app.routes/handler_at_5")
    assert handler.synthetic and handler.kind == "closure"
    assert ("app.routes/handler_at_5", "app.routes/show") in edges(g)


# Metadata in front of the namespace's name belongs to the symbol, not to the name: a
# map over several lines with its docstring, a keyword, a type tag, the old #^ form.
@pytest.mark.parametrize("ns", [
    '(ns ^{:doc "Core."} app.core)',
    '(ns ^{:doc "Core functions,\n  over two lines."\n      :author "A. Writer"}\n  app.core\n  (:require [clojure.string :as str]))',
    "(ns ^:no-doc app.core)",
    "(ns ^:no-doc ^{:added \"1.0\"} app.core)",
    "(ns ^String app.core)",
    '(ns #^{:doc "Old form."} app.core)',
    "(ns app.core)",
])
def test_namespace_metadata_is_not_part_of_the_name(tmp_path, ns):
    g = analyze(tmp_path, {
        "src/app/core.clj": ns + "\n(defn f [x] x)\n",
        "src/app/main.clj": "(ns app.main (:require [app.core :as c]))\n(defn run [] (c/f 1))\n",
    })
    assert {c.qualified_name for c in g.callables} == {"app.core/f", "app.main/run"}
    assert edges(g) == {("app.main/run", "app.core/f")}
