bus.on_event("start", handler)
bus.other(handler)
