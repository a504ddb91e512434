module geometry
  use iso_fortran_env, only: real64
  implicit none
contains
  function area(r) result(a)
    real(real64), intent(in) :: r
    real(real64) :: a
    a = pi() * r * r
  end function area

  subroutine report()
    real :: x
    x = norm(v) + 1
    call show(x)
  contains
    subroutine show(y)
      real :: y
      print *, y
    end subroutine show
  end subroutine report
end module geometry

program main
  use geometry
  call report()
end program main
