package raft

type Raft struct {
	raftState
	*Config
	sync.Mutex
	List[int]
	name string
}

type ReadCloser interface {
	Reader
	io.Closer
	Close() error
}

func (r *Raft) run(items []int) {
	r.getState()
	for _, r := range items {
		r.step()
	}
	if r := r.next(); r != nil {
		r.step()
	}
	go func(r int) { _ = r }(1)
	var r, other = 1, 2
	_ = other
}

func free(r int) {
	for _, r := range nil {
		_ = r
	}
}
