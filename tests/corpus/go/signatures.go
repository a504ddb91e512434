package shapes

type Ring struct{}

type Store interface {
	Get(k string) (string, error)
}

func (r *Ring) Push(v int, rest ...string) error { return nil }

func (Ring) Len() int { return 0 }

func (l *List[T]) Add(v T) {}

func Map[K comparable, V any](m map[K]V, a, b int, _ string) (out []V) {
	each := func(x int) bool { return x > 0 }
	_ = each
	return nil
}

func Pair[K, V comparable](a, b K, v V) {}
