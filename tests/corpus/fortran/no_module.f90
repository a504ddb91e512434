program main
  implicit none
  integer :: arr(3)
  arr(1) = 2
  print *, compute(arr(1))
contains
  integer function compute(n)
    integer, intent(in) :: n
    interface
      subroutine external_sub(k)
        integer :: k
      end subroutine external_sub
    end interface
    compute = n * 2
  end function compute
end program main
