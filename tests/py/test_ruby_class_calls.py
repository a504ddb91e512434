"""Ruby calls on a class or module written by its name: `Rk.load_file` and
`Rk::load_file` reach what is written for Rk itself (`def self.x`, a `class
<< self`, a `module_function`), never an instance method of a class nested
in it; `App.new.load_file` reaches the instance method; where a class has
both sides of one name, each call finds its own."""
import pytest

from graph_rows import analyze

SINGLETON = """\
    module Rk
      class << self
        def load_file(path)
          File.read(path)
        end
      end
    end
    """

APP = """\
    module Rk
      class App
        def load_file
          1
        end

        def self.build
          new
        end

        def raw_load
          Rk.load_file("x")
        end

        def scoped_load
          Rk::load_file("y")
        end

        def own_load
          App.new.load_file
        end

        def built
          Rk::App.build
        end

        def only_nested
          Rk.only_in_app
        end

        def only_in_app; end
      end
    end
    """

SERVICE = """\
    class Service
      def self.call(x)
        x
      end

      def call
        0
      end
    end

    module Util
      module_function

      def helper(x)
        x
      end

      class Inner
        def helper; end
      end
    end

    module Shell
      class Readline
        def readline(prompt); end
      end
    end

    class Caller
      def on_class
        Service.call(1)
      end

      def on_object
        Service.new.call
      end

      def on_module
        Util.helper(2)
      end

      def rooted
        ::Readline.readline("> ")
      end
    end
    """

# A module that extends a module written right inside it (I18n's `extend
# Base`) answers with that module's methods where it writes none of the
# name itself; a module further down is none of it.
CONF = """\
    module Conf
      module Base
        def config; end
      end
      extend Base

      module Backend
        module Impl
          def config; end

          def use
            Conf.config
          end
        end
      end
    end
    """

LAYOUTS = {
    # The shape: the singleton method in another file, the nested
    # class's namesake beside the call.
    "two files": {"rk.rb": SINGLETON, "application.rb": APP, "service.rb": SERVICE, "conf.rb": CONF},
    "one file": {"application.rb": SINGLETON + APP, "service.rb": SERVICE, "conf.rb": CONF},
}

# caller -> the callees it reaches, each as (qualified name, first line of its text).
EXPECTED = {
    "Rk::App::raw_load": {("Rk::load_file", "def load_file(path)")},
    "Rk::App::scoped_load": {("Rk::load_file", "def load_file(path)")},
    "Rk::App::own_load": {("Rk::App::load_file", "def load_file")},
    "Rk::App::built": {("Rk::App::build", "def self.build")},
    # Rk has no method of the name: the nested class's is none of its.
    "Rk::App::only_nested": set(),
    "Caller::on_class": {("Service::call", "def self.call(x)")},
    "Caller::on_object": {("Service::call", "def call")},
    "Caller::on_module": {("Util::helper", "def helper(x)")},
    # A path from the top names the library's Readline, not Shell's.
    "Caller::rooted": set(),
    "Conf::Backend::Impl::use": {("Conf::Base::config", "def config;")},
}


def callees(graph):
    by_id = {c.id: c for c in graph.callables}
    out = {}
    for e in graph.edges:
        dst = by_id[e.dst]
        text = " ".join(dst.signature_hint.split()[:2])
        out.setdefault(by_id[e.src].qualified_name, set()).add((dst.qualified_name, text))
    return out


@pytest.mark.parametrize("layout", LAYOUTS, ids=list(LAYOUTS))
def test_calls_on_a_class_path_reach_its_own_side(tmp_path, layout):
    found = callees(analyze(tmp_path, LAYOUTS[layout]))
    for caller, expected in EXPECTED.items():
        assert found.get(caller, set()) == expected, caller

