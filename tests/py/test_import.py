import vux
from vux import _vux


def test_version_matches_the_package():
    assert vux.__version__ == "0.10.1"
    assert _vux.__version__ == vux.__version__


def test_every_exported_name_is_the_compiled_modules_object():
    assert vux.__all__, "the compiled module exports nothing"
    for name in vux.__all__:
        assert getattr(vux, name) is getattr(_vux, name), name
