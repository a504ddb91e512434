@pytest.fixture(scope="module")
def db(): pass
@fixture
def db2(): pass
@pytest.mark.parametrize("x", [1])
def check(x): pass
@pytest.mark.slow
def test_x(): pass
def test_one(): pass
def testone(): pass
def test(): pass
def setUp(): pass
class T:
    def tearDownClass(cls): pass
def teardown_function(f): pass
@pytest.fixture
@pytest.mark.x
def test_a(): pass
@other
def test_b(): pass
