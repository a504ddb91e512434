load("//tools:defs.bzl", "my_rule")
load(":other.bzl", helper = "helper2")
load(some_var)
load(label, "//late:target.bzl")
foo.load("x.bzl")

def _impl(ctx):
    def inner(x):
        return helper2(x)
    ctx.actions.run(inputs = glob(["*.c"]))
    return inner(1)

def macro(name, **kwargs):
    native.cc_library(name = name, deps = select({"//c:x": []}))
    make_rule()(name)
    funcs[0](name)
