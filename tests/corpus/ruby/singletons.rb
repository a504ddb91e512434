module Rk
  class << self
    def load_file(path); end
    private def hidden; end
    def self.deeper; end
  end

  module_function

  def helper; end

  class App
    def load_file; end
    def self.build; end
  end
end

class Other
  class << Rk
    def patched; end
  end
end
