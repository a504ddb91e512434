// Registers a free function and a member function pointer under event names.
void handler() {}
void setup(Bus& bus) {
  bus.on_event("start", handler);
  bus.on_event("stop", &Worker::stop);
}
