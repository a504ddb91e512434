package body util is
  function parity(v : std_logic_vector) return std_logic is
  begin
    return v(0);
  end function;
end package body;
