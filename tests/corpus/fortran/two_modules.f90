module first
contains
  subroutine one()
  end subroutine one
end module first

module second
  use first
contains
  subroutine two()
    call one()
  end subroutine two
end module second

subroutine three()
end subroutine three
