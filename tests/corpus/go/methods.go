package server

type Server struct{}

type Store interface {
	Get(k string) string
	put()
}

func (s *Server) Start() error { return nil }

func (s Server) Stop() {}

func setup() {}

func (l *List[T]) Push(v T) {}

func (Server) Éclat() {}

func TestMain(m *testing.M) {}

func TestParse(t *testing.T) {}

func Test_parse(t *testing.T) {}

func BenchmarkSort(b *testing.B) {}
