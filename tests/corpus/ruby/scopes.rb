class A::B < C
  def run; end
end

class Foo < Parent
  class << self
    extend Forwardable

    def create; end
  end

  def self.build; end
  def initialize; end
  def self.initialize; end

  def outer
    def inner; end
  end
end

module Outer
  module Inner
    def helper; end
  end
end

class Host < Base
  module Mixed
    def shared; end
  end
end

def tidy; end
