class Invoice < Base
  include Comparable
  prepend Audited
  extend self

  def total
    sum
  end
end
