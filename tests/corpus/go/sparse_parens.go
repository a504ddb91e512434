// Records in subtrees that hold no parenthesis: imports and var bindings
// in a file, a block and a loop without one.
package sparse

import "fmt"
import alias "strings"

var top Foo
var (
	grouped *Bar
	count   int
)

type Shape interface {
	Area() float64
}

type Plain struct {
	inner Baz
}

func run() {
	{
		var inner Baz
		_ = inner
	}
	for {
		var loop *Qux
		_ = loop
		if ready {
			var deep Deep
			_ = deep
		}
	}
	table := map[string]Plain{"a": {inner: top}}
	_ = table
	if ready {
		fmt.Println(alias.ToUpper("x"))
	}
}
