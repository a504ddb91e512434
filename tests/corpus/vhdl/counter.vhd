library ieee, work;
use ieee.numeric_std.all;
use work.a.all, work.b.all;

entity counter is
  port (clk : in std_logic);
end entity;

architecture rtl of counter is
  function parity(v : std_logic_vector) return std_logic is
  begin
    return v(0);
  end function;
  procedure clear(signal s : out std_logic) is
  begin
    s <= '0';
  end procedure;
begin
  u1 : entity work.other port map (clk => clk);
  process (clk) begin
    q <= parity(d);
  end process;
end architecture;
