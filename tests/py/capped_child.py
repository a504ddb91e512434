"""What the children of the memory-cap tests share."""

# For the children that set their own cap once the module is loaded (no thread of it
# started): `room` bytes above what the process then maps; the cap.
CAP_ABOVE_THE_MODULE = """
    def cap_above_the_module(room):
        import resource, vux
        try:
            vux.analyze([], node_ids="neither")
        except ValueError:
            pass
        mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (mapped + room, resource.RLIM_INFINITY))
        return mapped + room
"""
