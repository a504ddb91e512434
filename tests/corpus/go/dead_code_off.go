package main

func f(v reflect.Value) {
	return
	v.MethodByName("Run")
}
