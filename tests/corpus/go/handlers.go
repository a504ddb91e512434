package web

func routes(router *Router) {
	router.HandleFunc("/health", func(w Writer, r *Request) {
		w.Write(ok)
	})
	http.HandleFunc("/x", index)
	s.db.Query(q)
	(f)(1)
	get()()
}
