package main

import (
	"fmt"
	f "fmt"
	_ "image/png"
	. "math"
)

import "example.com/proj/store"

func main() { fmt.Println(store.Get("k")) }
