class Counter:
    @property
    def level(self):
        return self._level

    @level.setter
    def level(self, value):
        self._level = value

    @level.deleter
    def level(self):
        del self._level

    @other.setter_factory
    def plain(self):
        pass
