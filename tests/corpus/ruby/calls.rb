a.b.c(1)
self.save
Foo::Bar.new(x)
puts "hi", helper(2)
items.each { |i| process(i) }
obj&.maybe
