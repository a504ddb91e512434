package store

var a Foo
var b *Bar
var (
	x Foo
	y int
	z Baz
)
var c, d pkg.Type

func build() {
	srv := NewServer(cfg)
	cl, err := newClient()
	s := pkg.NewServer()
	n := New()
	handler := func(w Writer, r *Request) {}
	other := make(chan int)
}
